// Standard error of a run that converts files side by side: each file's lines printed together and
// in the order the files were named, whatever order they finish in, so that a log is the same
// with one job or many; and, on a terminal, one progress line redrawn in place.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fbxbake::detail {

class RunConsole {
 public:
  // `files` files will report; the progress line is drawn only when `showProgress` (standard
  // error is a terminal and the run is not quiet), once the run has lasted `progressAfter`.
  RunConsole(std::FILE* stream, size_t files, bool showProgress,
             std::chrono::milliseconds progressAfter);

  // Prints `lines` (whole lines) now, before any file's that are still waiting.
  void Print(std::string_view lines);

  // File `index` is done: its lines are printed once every file before it has printed its own.
  void FileDone(size_t index, std::string lines);

  // File `index` (named `path`) has come so far. Drawn at most ten times a second, and only once
  // the run has lasted a while: a short run leaves no trace of it.
  void Progress(size_t index, std::string_view path, std::string_view phase, double fraction);

  // Removes the progress line, before the run's last lines.
  void EndProgress();

 private:
  void Write(std::string_view text);
  void ClearProgress();

  std::mutex mutex_;
  std::FILE* stream_;
  bool showProgress_;
  std::chrono::milliseconds progressAfter_;
  std::vector<std::optional<std::string>> waiting_;
  size_t next_ = 0;  // the first file whose lines have not been printed
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point drawn_{};
  size_t drawnWidth_ = 0;  // columns of the progress line on the screen; 0 when none
};

// The progress line: `fbxbake: file K of N, PHASE P%: PATH`, at most `width` columns, the
// path (escaped: EscapedText) losing its start first.
std::string ProgressLine(size_t index, size_t files, std::string_view path,
                         std::string_view phase, double fraction, size_t width);

// The terminal columns UTF-8 text may take: one per ASCII character, two per other character
// (wide East Asian characters take two; counting every other one so keeps the line from wrapping).
size_t ColumnCount(std::string_view text);

}  // namespace fbxbake::detail
