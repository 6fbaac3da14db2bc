// What both systems share: path texts, what a folder walk keeps, the program's version and the
// stream writes.
#include "os/os.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "os/detail/ending_signals.h"
#include "os/detail/file_system_path.h"
#include "os/detail/paths.h"
#include "os/detail/write_through.h"

namespace fbxbake::detail {

std::string FolderOf(std::string_view path) {
  const size_t last = path.find_last_of(kPathSeparators);
  // The cut falls one past the last separator, so the separator stays: "out/walk.fbx" has it at 3
  // and gives the first four characters, "out/".
  return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last + 1));
}

bool EndsInFbx(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return tail == ".fbx";
}

void SortWalk(FolderWalk& walk) {
  // Bytes, not the locale's collation: the same order on every machine.
  std::sort(walk.files.begin(), walk.files.end());
  std::sort(walk.skipped.begin(), walk.skipped.end(),
            [](const SkippedPath& a, const SkippedPath& b) { return a.path < b.path; });
}

std::string OutputThatReplaces(const std::string& input, std::span<const std::string> outputs) {
  FileIdentity identity;
  const bool inputKnown = IdentityOfPath(input, identity, FinalLink::Follow);
  for (const std::string& output : outputs) {
    FileIdentity existing;
    if (output == input ||
        (inputKnown && IdentityOfPath(output, existing) && existing == identity)) {
      return output;
    }
  }
  return {};
}

bool IsFolder(const std::string& path) {
  const std::filesystem::path folder = FileSystemPath(path);
  std::error_code error;
  return !folder.empty() && std::filesystem::is_directory(folder, error);
}

std::string DiskSizeText(std::uint64_t bytes, Rounding rounding) {
  constexpr unsigned kMegabyteBits = 20;
  constexpr std::uint64_t kRest = (std::uint64_t{1} << kMegabyteBits) - 1;
  if (bytes <= kRest) return std::to_string(bytes) + " bytes";
  std::uint64_t whole = bytes >> kMegabyteBits;
  const std::uint64_t tenths = (bytes & kRest) * 10;
  std::uint64_t tenth = tenths >> kMegabyteBits;
  if (rounding == Rounding::Up && (tenths & kRest) != 0 && ++tenth == 10) {
    tenth = 0;
    ++whole;
  }
  return std::to_string(whole) + "." + std::to_string(tenth) + " MB";
}

std::string_view ProgramVersion() { return FBXBAKE_VERSION; }

bool WriteConsoleLine(std::FILE* stream, std::string_view text, std::string* problem) {
  std::string line(text);
  // Joined first, so that text and line feed go out in one write with one flush.
  line += '\n';
  return WriteConsoleText(stream, line, problem);
}

bool WriteThroughStream(std::FILE* stream, std::string_view text, std::string* problem) {
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  if (std::fflush(stream) == 0 && written) return true;
  if (problem != nullptr) {
    *problem = errno != 0 ? std::generic_category().message(errno) : "the write failed";
  }
  std::clearerr(stream);
  return false;
}

// ---- What the holds and the signal handlers share ----------------------------------------------

namespace {

// A signal is the process's, not a run's, and its handler is handed nothing but its number: what
// the handler and the holds share cannot be passed to them, so it is kept here, once for the
// process. Everything is a lock-free atomic, which a handler may touch.

// Two for each hold taken, plus one once an ending signal came: one word, so that a signal and
// the last release can never both miss each other.
std::atomic<std::uint32_t> holdState{0};
std::atomic<std::uint32_t> endingSignals{0};

constexpr std::uint32_t kEnding = 1;
constexpr std::uint32_t kOneHold = 2;

// The remembered temporaries, in pages made as they are needed and kept for the process: a
// handler reads a slot's path only between two equal readings of its state, so that a slot freed
// and taken again meanwhile is never half read.
constexpr std::size_t kPathRoom = 4096;
constexpr std::size_t kSlotsPerPage = 64;
constexpr std::size_t kPages = 64;
// The low two bits of a slot's state; the rest counts the times it was taken.
constexpr std::uint32_t kFree = 0, kWriting = 1, kLive = 2, kStateBits = 3, kTaken = 4;

struct TemporarySlot {
  std::atomic<std::uint32_t> state{kFree};
  char path[kPathRoom];
};

struct TemporaryPage {
  TemporarySlot slots[kSlotsPerPage];
};

std::atomic<TemporaryPage*> temporaryPages[kPages];

static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic<TemporaryPage*>::is_always_lock_free);

TemporaryPage* PageAt(std::size_t page) {
  TemporaryPage* existing = temporaryPages[page].load();
  if (existing != nullptr) return existing;
  auto* made = new (std::nothrow) TemporaryPage;
  if (made == nullptr) return nullptr;
  if (temporaryPages[page].compare_exchange_strong(existing, made)) return made;
  delete made;
  return existing;
}

}  // namespace

bool BeginHold() {
  std::uint32_t state = holdState.load();
  do {
    if ((state & kEnding) != 0) return false;
  } while (!holdState.compare_exchange_weak(state, state + kOneHold));
  return true;
}

bool EndHold() { return holdState.fetch_sub(kOneHold) == (kOneHold | kEnding); }

bool AnyHold() { return holdState.load() >= kOneHold; }

bool NoteEndingSignal(int signal) {
  endingSignals.fetch_or(std::uint32_t{1} << signal);
  return holdState.fetch_or(kEnding) < kOneHold;
}

std::uint32_t EndingSignals() { return endingSignals.load(); }

int RememberTemporary(const std::string& path) {
  if (path.size() >= kPathRoom) return -1;
  for (std::size_t p = 0; p < kPages; ++p) {
    TemporaryPage* page = PageAt(p);
    if (page == nullptr) return -1;
    for (std::size_t s = 0; s < kSlotsPerPage; ++s) {
      TemporarySlot& slot = page->slots[s];
      std::uint32_t state = slot.state.load();
      if ((state & kStateBits) != kFree ||
          !slot.state.compare_exchange_strong(state, state + kTaken + kWriting)) {
        continue;
      }
      std::memcpy(slot.path, path.c_str(), path.size() + 1);
      slot.state.store(state + kTaken + kLive);
      return static_cast<int>(p * kSlotsPerPage + s);
    }
  }
  return -1;
}

void ForgetTemporary(int ticket) {
  if (ticket < 0) return;
  const auto at = static_cast<std::size_t>(ticket);
  TemporarySlot& slot = temporaryPages[at / kSlotsPerPage].load()->slots[at % kSlotsPerPage];
  slot.state.store(slot.state.load() & ~kStateBits);
}

void ForEachTemporary(void (*remove)(const char* path)) {
  char path[kPathRoom];
  for (std::size_t p = 0; p < kPages; ++p) {
    TemporaryPage* page = temporaryPages[p].load();
    if (page == nullptr) return;
    for (TemporarySlot& slot : page->slots) {
      const std::uint32_t state = slot.state.load();
      if ((state & kStateBits) != kLive) continue;
      std::memcpy(path, slot.path, kPathRoom);
      path[kPathRoom - 1] = '\0';
      if (slot.state.load() == state) remove(path);
    }
  }
}

}  // namespace fbxbake::detail
