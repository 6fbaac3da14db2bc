// Private to the mesh library: the triangle corners of a mesh, split block by block.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "mesh/mesh.h"

namespace fbxbake {

// The corners of the triangles TriangulateMesh makes of a mesh, handed to the thread that welds
// them a block of polygons at a time, in order. That thread splits a block itself unless a helper
// thread, once it has nothing else to do, has split it ahead (at most a few blocks ahead, into
// buffers reused from block to block). A block's corners are the same whichever thread splits it.
class TriangleCornerBlocks {
 public:
  explicit TriangleCornerBlocks(const Mesh& mesh);

  // On the welding thread: sets `corners` to those of the next block, in order
  // (ForEachTriangleCorner's order over the whole mesh), and returns true; false once every block
  // has been given. The corners hold until the next call.
  bool NextBlock(std::span<const int64_t>& corners);

  // On a helper thread: splits the blocks after the one being welded until every block is taken,
  // or until Finish. Never throws: a block it cannot split is left to the welding thread.
  void SplitAhead() noexcept;

  // On the welding thread, when it takes no more blocks (done, or failed): the helper stops.
  void Finish();

 private:
  static constexpr size_t kAhead = 4;

  void Split(int64_t block, std::vector<int64_t>& corners) const;

  const Mesh& mesh_;
  const int64_t blockCount_;
  std::vector<int64_t> own_;                        // blocks the welding thread splits itself
  std::array<std::vector<int64_t>, kAhead> ahead_;  // block b, split by the helper, at b % kAhead
  std::array<bool, kAhead> ready_{};
  size_t held_ = kAhead;  // the buffer of the block given last, while the welding thread reads it
  int64_t next_ = 0;      // the next block to give
  int64_t claimed_ = 0;   // blocks below this one are taken by one thread or the other
  bool helperGone_ = false;  // the helper splits no more (finished, stopped, or failed)
  bool finished_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace fbxbake
