// The lines a run prints on standard error. Every line names its file first, "fbxbake: PATH: ",
// so that a log of many files (or files converted at once) can be read line by line; a line about
// a mesh names it next, by number and name; then "warning: " (the conversion went on with a
// fallback) or "error: " (an output was lost), and the text. A fixed Japanese text keeps its
// words, an English gloss after it. Every path, name and reason in a line comes through
// EscapedText (text/text.h): nothing from outside can end a line, forge another or act on the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "convert/convert.h"
#include "diagnostics/diagnostics.h"

namespace fbxbake::detail {

// What a line about a file is about, besides the file: a scene mesh, or none (-1).
struct MeshContext {
  int32_t mesh = -1;
  std::string_view name;
};

// One line and whether it is an error, which a quiet run still prints.
struct ReportLine {
  std::string text;
  bool error = false;
};

// A fixed diagnostic: `fbxbake: PATH: [mesh K "NAME": ]warning: TEXT (GLOSS) [CODE]`, the name
// quoted (Quoting::Double). Only warnings name the mesh: an output that cannot be written is no
// fault of the mesh being written.
ReportLine DiagnosticLine(std::string_view path, std::string_view text, MeshContext mesh);

// A note of the conversion: one that starts "warning: " is a warning about the file's content,
// `fbxbake: PATH: [mesh K "NAME": ]warning: ... [CODE]`, naming the mesh it was sent about; any
// other (an output that cannot be written) an error, which names no mesh.
ReportLine NoteLine(std::string_view path, std::string_view text, MeshContext mesh = {},
                    WarningCode code = WarningCode::WriteError);

// The expected notes of a file, counted by code instead of printed: `fbxbake: PATH: note: 3 meshes
// without a skin, 1 material without a CGFX shader (-v lists them)`. Empty when there is none.
std::string ExpectedNotesLine(std::string_view path,
                              std::span<const size_t, std::size(kWarnings)> counts);

// An input that is not converted: `fbxbake: PATH: error: REASON` (ErrorLine, text/text.h).
std::string RefusalLine(std::string_view path, std::string_view reason);

// What a converted file holds: `fbxbake: PATH: 2 meshes, 812 vertices, 1200 triangles, 31 bones,
// 120 frames (0.25 s)`. The frames name their take when one was asked for (`120 frames of take
// "Run"`) and their rate and start when they are not the default (`at 30 fps from its start`);
// with all takes each take's frames and file follow (`3 takes at 60 fps: "Walk" 120 frames ->
// walk@Walk.oaf, ...`).
std::string SummaryLine(std::string_view path, const ConvertCounts& counts, double seconds,
                        const TakeOptions& takes = {});

// The takes of a file as --list-takes prints them: a line `PATH: 2 takes, frames at 60 fps from
// time 0`, then per take `  0 "Walk": 0 s to 2 s, 120 frames -> walk@Walk.oaf` (the frame
// file's name with all takes; left out when `animationPath` is empty).
std::string TakeListing(std::string_view path, std::string_view animationPath,
                        std::span<const TakePlan> plans, const TakeOptions& takes);

// The run's last line: `fbxbake: 12 files: 10 converted, 1 refused, 1 failed (3.4 s)`.
std::string TotalsLine(size_t converted, size_t refused, size_t failed, double seconds);

}  // namespace fbxbake::detail
