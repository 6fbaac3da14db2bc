// Ordering the files' lines and drawing the progress line.
#include "driver/run_console.h"

#include <algorithm>

#include "os/os.h"
#include "text/text.h"

namespace fbxbake::detail {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kRedrawEvery{100};
// Narrower than any terminal's usual width, so that the line never wraps and "\r" finds its start.
constexpr size_t kProgressWidth = 79;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

size_t ColumnCount(std::string_view text) {
  size_t columns = 0;
  for (const char c : text) {
    // Only a character's first byte counts, so "é", two bytes in UTF-8, adds 2 once.
    if (!IsContinuationByte(c)) columns += static_cast<unsigned char>(c) < 0x80 ? 1 : 2;
  }
  return columns;
}

std::string ProgressLine(size_t index, size_t files, std::string_view named,
                         std::string_view phase, double fraction, size_t width) {
  // Escaped before it is cut: the columns counted are those shown, and a cut never splits a
  // character.
  const std::string shown = EscapedText(named);
  const std::string_view path = shown;
  const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100);
  std::string line = "fbxbake: file " + std::to_string(index + 1) + " of " +
                     std::to_string(files) + ", " + std::string(phase) + " " +
                     std::to_string(percent) + "%: ";
  const size_t room = width > ColumnCount(line) + 3 ? width - ColumnCount(line) : 3;
  if (ColumnCount(path) > room) {
    // The file's name is at the end of the path: keep the end.
    size_t keep = path.size();
    for (size_t kept = 0; keep > 0;) {
      size_t start = keep - 1;
      while (start > 0 && IsContinuationByte(path[start])) --start;
      kept += ColumnCount(path.substr(start, keep - start));
      if (kept + 3 > room) break;
      keep = start;
    }
    return line + "..." + std::string(path.substr(keep));
  }
  return line + std::string(path);
}

RunConsole::RunConsole(std::FILE* stream, size_t files, bool showProgress,
                       milliseconds progressAfter)
    : stream_(stream), showProgress_(showProgress), progressAfter_(progressAfter), waiting_(files) {}

// Takes no lock itself: the callers already hold mutex_, which cannot be locked twice by one
// thread.
void RunConsole::Write(std::string_view text) {
  if (!text.empty()) WriteConsoleText(stream_, text);
}

void RunConsole::ClearProgress() {
  if (drawnWidth_ == 0) return;
  Write("\r" + std::string(drawnWidth_, ' ') + "\r");
  drawnWidth_ = 0;
}

void RunConsole::Print(std::string_view lines) {
  const std::lock_guard lock(mutex_);
  ClearProgress();
  Write(lines);
}

// If file 2 finishes first its lines wait; file 0 then prints its own, and file 1 prints both its
// own and those of file 2. Empty `lines` still mark the file as done, so they do not hold up later
// files. `index` must be below the file count.
void RunConsole::FileDone(size_t index, std::string lines) {
  const std::lock_guard lock(mutex_);
  waiting_[index] = std::move(lines);
  if (index != next_) return;
  ClearProgress();
  for (; next_ < waiting_.size() && waiting_[next_]; ++next_) {
    Write(*waiting_[next_]);
    waiting_[next_] = std::string();  // printed: the memory goes
  }
}

void RunConsole::Progress(size_t index, std::string_view path, std::string_view phase,
                          double fraction) {
  if (!showProgress_) return;
  // Read before the lock, so another thread may have drawn later than `now`; the difference is
  // then negative and the redraw is skipped.
  const auto now = std::chrono::steady_clock::now();
  const std::lock_guard lock(mutex_);
  if (now - started_ < progressAfter_ || now - drawn_ < kRedrawEvery) return;
  drawn_ = now;
  const std::string line =
      ProgressLine(index, waiting_.size(), path, phase, fraction, kProgressWidth);
  const size_t width = ColumnCount(line);
  // Spaces cover what a longer line before it left on the screen.
  Write("\r" + line + std::string(drawnWidth_ > width ? drawnWidth_ - width : 0, ' '));
  // Keeps the wider value: after 70 columns, a line of 60 gets 10 spaces and the width stays 70,
  // so that ClearProgress blanks all of it.
  drawnWidth_ = std::max(width, drawnWidth_);
}

// Call it after the last Progress, which could otherwise draw the line again.
void RunConsole::EndProgress() {
  const std::lock_guard lock(mutex_);
  ClearProgress();
}

}  // namespace fbxbake::detail
