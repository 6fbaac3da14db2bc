// The files of one input, put in place together.
#include <cassert>
#include <span>
#include <utility>

#include "os/os.h"
#include "writers/detail/hidden_name.h"
#include "writers/writers.h"

namespace fbxbake::detail {
namespace {

constexpr int kAsideAttempts = 64;

// Held while the set is put in place: a signal that would end the run waits until the set is
// whole, old or new.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() : held_(HoldEndingSignals()) {}
  ~EndingSignalsHeld() { ReleaseEndingSignals(held_); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  HeldSignals held_;
};

// The older file of one path while the set is put in place.
struct Aside {
  std::string path;     // its hidden name; empty when there was none to keep
  bool linked = false;  // a second name (a link): the path still names it until it is replaced
  bool stuck = false;   // it could not be put back
};

// Keeps the file at `target`, if any, under a hidden name: a second name where the file system
// has links, so that the target is never missing, else moved there. A folder in the target's
// place is not moved: putting the file in place then fails and leaves it. False, with the
// reason in `problem`, when the older file cannot be kept.
bool PutAside(const std::string& target, const void* owner, Aside& aside, std::string& problem) {
  const PathKind kind = KindOfPath(target);
  if (kind == PathKind::Missing || kind == PathKind::Folder) return true;
  for (int attempt = 0; attempt < kAsideAttempts; ++attempt) {
    std::string hidden = HiddenNameBeside(target, HiddenNameTag(owner, attempt));
    const Created linked = LinkFile(target, hidden);
    if (linked == Created::NameTaken) continue;
    if (linked == Created::Failed && !RenameOver(target, hidden)) break;
    aside = {std::move(hidden), linked == Created::Yes};
    return true;
  }
  problem = "cannot keep the older file aside: " + LastSystemError();
  return false;
}

// Takes back what was done for `target`: the older file returns, or, where there was none, the
// new one goes (when `placed`). False when the older file cannot be put back.
bool PutBack(const std::string& target, const Aside& aside, bool placed) {
  if (aside.path.empty()) {
    if (placed) RemoveFile(target);
    return true;
  }
  // A link whose file was never replaced still has its own name: only the hidden one goes.
  if (aside.linked && !placed) {
    RemoveFile(aside.path);
    return true;
  }
  return RenameOver(aside.path, target);
}

// Puts the files in place one after the other, each older file aside first, counting in `placed`
// those put in place: at the first that cannot be, it stops.
void PlaceFiles(std::span<const std::string> paths, std::span<TextFile> files,
                std::span<Aside> asides, const PlaceFile& place, size_t& placed) {
  for (; placed < files.size(); ++placed) {
    std::string problem;
    if (!PutAside(paths[placed], &files[placed], asides[placed], problem)) {
      files[placed].Fail(std::move(problem));
    }
    if (!files[placed].Commit(place)) return;
  }
}

// Takes back the files before `failed` and the older file of `failed` itself; one whose older
// file cannot be put back is marked stuck. It allocates nothing of its own, so that it also
// serves a commit that runs out of memory.
void TakeBack(std::span<const std::string> paths, std::span<Aside> asides, size_t failed) {
  for (size_t file = 0; file <= failed && file < paths.size(); ++file) {
    asides[file].stuck = !PutBack(paths[file], asides[file], file < failed);
  }
}

// A note for each older file that could not be put back, and where it is kept.
void NoteStuck(std::span<const std::string> paths, std::span<const Aside> asides,
               Diagnostics& diagnostics) {
  for (size_t file = 0; file < paths.size(); ++file) {
    if (!asides[file].stuck) continue;
    SendNote(diagnostics,
             "cannot put the older " + paths[file] + " back: it is kept as " + asides[file].path);
  }
}

}  // namespace

std::vector<std::string> ModelFilePaths(std::string_view base) {
  std::vector<std::string> paths;
  for (const std::string_view suffix : kModelFileSuffixes) {
    paths.push_back(std::string(base) + std::string(suffix));
  }
  return paths;
}

OutputSet::OutputSet(std::vector<std::string> paths)
    : paths_(std::move(paths)), files_(paths_.size()) {
  assert(!paths_.empty());
}

void OutputSet::Open(size_t file) { files_[file].Open(paths_[file]); }

bool OutputSet::Complete(size_t file, Diagnostics& diagnostics) {
  if (files_[file].Complete()) return true;
  SendDiagnostic(diagnostics, kWriteErrorDiagnostic);
  NoteFailure(file, diagnostics);
  return false;
}

void OutputSet::NoteFailure(size_t file, Diagnostics& diagnostics) const {
  const TextFile& text = files_[file];
  if (!text.Failed() || text.Problem().empty()) return;
  SendNote(diagnostics, "cannot write " + paths_[file] + ": " + text.Problem());
}

bool OutputSet::Commit(Diagnostics& diagnostics, const PlaceFile& place) {
  bool complete = true;
  for (const TextFile& file : files_) complete = complete && !file.Failed();
  if (!complete) {
    // The temporaries go: the older set stays as it is.
    for (TextFile& file : files_) file.Discard();
    return false;
  }
  // Another run putting the same names in place waits, or is waited for; the signals are held
  // only once the lock is taken, so that waiting for it can still be interrupted.
  const CommitLock lock(paths_[0]);
  const EndingSignalsHeld held;
  std::vector<Aside> asides(files_.size());
  size_t placed = 0;
  try {
    PlaceFiles(paths_, files_, asides, place, placed);
  } catch (...) {
    TakeBack(paths_, asides, placed);
    throw;
  }
  if (placed == files_.size()) {
    for (const Aside& aside : asides) {
      if (!aside.path.empty()) RemoveFile(aside.path);
    }
    return true;
  }
  TakeBack(paths_, asides, placed);
  SendDiagnostic(diagnostics, kWriteErrorDiagnostic);
  NoteFailure(placed, diagnostics);
  NoteStuck(paths_, asides, diagnostics);
  for (size_t file = placed + 1; file < files_.size(); ++file) files_[file].Discard();
  return false;
}

}  // namespace fbxbake::detail
