// Spelling the lines of standard error.
#include "driver/report.h"

#include <cstdio>

#include "os/os.h"
#include "text/text.h"

namespace fbxbake::detail {
namespace {

// Spells the lines as returned strings and writes nothing itself, so the caller chooses where they
// go. The public functions join small shared pieces for the path prefix, counts, frames, times and
// rates. Names of meshes and takes pass through EscapedText, while DiagnosticLine adds its text
// unescaped. Diagnostics and notes come back with a flag that says whether the line is an error.
// No state is kept between calls.
constexpr std::string_view kWarning = "warning: ";
constexpr std::string_view kError = "error: ";

std::string Prefix(std::string_view path) { return "fbxbake: " + EscapedText(path) + ": "; }

// "1 mesh", "2 meshes".
std::string Counted(uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string Seconds(double seconds, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f s", decimals, seconds);
  return text;
}

// "mesh K "NAME": " for a line about a mesh, nothing for one about the file.
std::string MeshPart(MeshContext mesh) {
  if (mesh.mesh < 0) return {};
  return "mesh " + std::to_string(mesh.mesh) + " " + EscapedText(mesh.name, Quoting::Double) + ": ";
}

std::string Frames(int64_t frames) {
  return std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}

// " at 30 fps", and where frames run from the take's own start, " from the take's start" (or
// each take's).
std::string RateText(const TakeOptions& takes) {
  const bool each = takes.choice == TakeChoice::All;
  return " at " + std::to_string(takes.framesPerSecond) + " fps" +
         (!takes.fromStart ? ""
          : each           ? " from each take's start"
                           : " from the take's start");
}

// A time in seconds, to the microsecond, without trailing zeros: "0 s", "0.833333 s", "-2 s".
std::string TimeText(int64_t time) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f",
                static_cast<double>(time) / static_cast<double>(kTimeUnitsPerSecond));
  // The decimal point ends the loop below, so zeros of the whole part stay: "10.000000" becomes
  // "10." and then "10", not "1".
  std::string spelled = text;
  while (spelled.back() == '0') spelled.pop_back();
  if (spelled.back() == '.') spelled.pop_back();
  // A negative time of less than half a microsecond rounds to "-0.000000", which would otherwise
  // leave a sign on zero.
  if (spelled == "-0") spelled = "0";
  return spelled + " s";
}

std::string FileNameOf(std::string_view path) {
  return std::string(path.substr(FolderOf(path).size()));
}
// " [no-uv]": the code a build names to --strict.
std::string CodePart(WarningCode code) { return " [" + std::string(InfoOf(code).name) + "]"; }

}  // namespace

// The gloss looked up from the text decides the severity: without one the line is a warning and
// carries neither English nor code. The pieces come in the order path, mesh, severity, text,
// gloss, code; an error leaves out the mesh and the code.
ReportLine DiagnosticLine(std::string_view path, std::string_view text, MeshContext mesh) {
  const DiagnosticGloss* gloss = GlossOf(text);
  const bool error = gloss != nullptr && gloss->error;
  std::string line = Prefix(path);
  if (!error) line += MeshPart(mesh);
  line += error ? kError : kWarning;
  line += text;
  if (gloss != nullptr) {
    (line += " (") += std::string(gloss->english) + ")";
    if (!error) line += CodePart(gloss->code);
  }
  return {line, error};
}

ReportLine NoteLine(std::string_view path, std::string_view text, MeshContext mesh,
                    WarningCode code) {
  // The note names objects of the file, and outputs, by what the file and the paths hold.
  if (text.starts_with(kWarning)) {
    // `text` already starts with its own severity here, so none is added. `mesh` and `code` count
    // only in this case; other text becomes an error line without them.
    return {Prefix(path) + MeshPart(mesh) + EscapedText(text) + CodePart(code), false};
  }
  return {Prefix(path) + std::string(kError) + EscapedText(text), true};
}

std::string ExpectedNotesLine(std::string_view path,
                              std::span<const size_t, std::size(kWarnings)> counts) {
  std::string told;
  for (const WarningInfo& info : kWarnings) {
    // The count is found by the code's value and not by the row in the table, so each code must be
    // below the size of kWarnings.
    const size_t count = counts[static_cast<size_t>(info.code)];
    if (info.kind != WarningKind::Expected || count == 0) continue;
    if (!told.empty()) told += ", ";
    told += Counted(count, info.one, info.many);
  }
  // Empty when no expected warning was counted, so a caller can tell that there is no note to
  // print.
  if (told.empty()) return {};
  return Prefix(path) + "note: " + told + " (-v lists them)";
}

std::string RefusalLine(std::string_view path, std::string_view reason) {
  return ErrorLine("fbxbake", path, reason);
}

std::string SummaryLine(std::string_view path, const ConvertCounts& counts, double seconds,
                        const TakeOptions& takes) {
  std::string line = Prefix(path) + Counted(counts.meshes, "mesh", "meshes") + ", " +
                     Counted(counts.vertices, "vertex", "vertices") + ", " +
                     Counted(counts.triangles, "triangle", "triangles") + ", " +
                     Counted(counts.bones, "bone", "bones") + ", ";
  if (takes.choice == TakeChoice::All) {
    line += Counted(counts.takes.size(), "take", "takes") + RateText(takes);
    for (size_t t = 0; t < counts.takes.size(); ++t) {
      const ConvertCounts::Take& take = counts.takes[t];
      line += (t == 0 ? ": " : ", ") + EscapedText(take.name, Quoting::Double) + " " +
              Frames(take.frames) + " -> " + EscapedText(FileNameOf(take.path));
    }
  } else {
    line += Frames(counts.frames);
    if (takes.choice == TakeChoice::Named) {
      line += " of take " + EscapedText(takes.name, Quoting::Double);
    }
    // A single take's rate is told only when it differs from the default or when frames run from
    // the take's start; a run over all takes states it regardless.
    if (takes.framesPerSecond != kFramesPerSecond || takes.fromStart) line += RateText(takes);
  }
  return line + " (" + Seconds(seconds, 2) + ")";
}

// Gives one heading and one indented row per plan, numbered from 0, each ended by a line feed. An
// empty `animationPath` leaves out the output names.
std::string TakeListing(std::string_view path, std::string_view animationPath,
                        std::span<const TakePlan> plans, const TakeOptions& takes) {
  std::string text = EscapedText(path) + ": ";
  text += plans.empty() ? std::string("no take") : Counted(plans.size(), "take", "takes");
  text += ", frames" + RateText(takes) + (takes.fromStart ? "" : " from time 0") + "\n";
  for (size_t t = 0; t < plans.size(); ++t) {
    const TakePlan& plan = plans[t];
    text += "  " + std::to_string(t) + " " + EscapedText(plan.name, Quoting::Double) + ": " +
            TimeText(plan.start) + " to " + TimeText(plan.stop) + ", " + Frames(plan.times.count);
    if (!animationPath.empty()) {
      text += " -> " + EscapedText(FileNameOf(TakeFramePath(animationPath, plan.safeName)));
    }
    text += "\n";
  }
  return text;
}

// The three counts must not overlap, since their sum is the number of files: 3, 1 and 0 give "4
// files: 3 converted, 1 refused, 0 failed".
std::string TotalsLine(size_t converted, size_t refused, size_t failed, double seconds) {
  return "fbxbake: " + Counted(converted + refused + failed, "file", "files") + ": " +
         std::to_string(converted) + " converted, " + std::to_string(refused) + " refused, " +
         std::to_string(failed) + " failed (" + Seconds(seconds, 1) + ")";
}

}  // namespace fbxbake::detail
