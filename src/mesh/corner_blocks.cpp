// The triangle corners of a mesh, split block by block on the welding thread or a helper ahead of
// it.
#include "mesh/detail/corner_blocks.h"

#include <algorithm>

namespace fbxbake {
namespace {

// Polygons per block: enough that handing a block over costs nothing next to splitting it, few
// enough that the blocks split ahead hold well under a megabyte each for quads.
constexpr int64_t kBlockPolygons = 8192;

}  // namespace

TriangleCornerBlocks::TriangleCornerBlocks(const Mesh& mesh)
    : mesh_(mesh), blockCount_((PolygonCount(mesh) + kBlockPolygons - 1) / kBlockPolygons) {}

void TriangleCornerBlocks::Split(int64_t block, std::vector<int64_t>& corners) const {
  corners.clear();
  const int64_t first = block * kBlockPolygons;
  const int64_t end = std::min(first + kBlockPolygons, PolygonCount(mesh_));
  ForEachTriangleCorner(
      mesh_, [&](int64_t corner) { corners.push_back(corner); }, first, end);
}

bool TriangleCornerBlocks::NextBlock(std::span<const int64_t>& corners) {
  std::unique_lock lock(mutex_);
  if (held_ != kAhead) ready_[held_] = false;  // the block given last is welded
  held_ = kAhead;
  changed_.notify_all();
  if (next_ == blockCount_) return false;
  const int64_t block = next_++;
  if (block == claimed_) {
    ++claimed_;
  } else {
    const size_t slot = static_cast<size_t>(block % kAhead);
    changed_.wait(lock, [&] { return ready_[slot] || helperGone_; });
    if (ready_[slot]) {
      held_ = slot;
      corners = ahead_[slot];
      return true;
    }
    // The helper took the block but could not split it.
  }
  lock.unlock();
  Split(block, own_);
  corners = own_;
  return true;
}

void TriangleCornerBlocks::SplitAhead() noexcept {
  std::unique_lock lock(mutex_);
  while (!finished_ && claimed_ < blockCount_) {
    // The buffer of block `claimed_` is free once the block kAhead before it has been welded,
    // which it is when the block after that one has been given.
    if (claimed_ >= next_ - 1 + static_cast<int64_t>(kAhead)) {
      changed_.wait(lock);
      continue;
    }
    const int64_t block = claimed_++;
    const size_t slot = static_cast<size_t>(block % kAhead);
    lock.unlock();
    bool split = true;
    try {
      Split(block, ahead_[slot]);
    } catch (...) {
      split = false;
    }
    lock.lock();
    if (!split) break;
    ready_[slot] = true;
    changed_.notify_all();
  }
  helperGone_ = true;
  changed_.notify_all();
}

void TriangleCornerBlocks::Finish() {
  const std::lock_guard lock(mutex_);
  finished_ = true;
  changed_.notify_all();
}

}  // namespace fbxbake
