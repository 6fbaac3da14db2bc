// Spelling the lines of standard error.
#include "driver/report.h"

#include <cstdio>

#include "text/text.h"

namespace fbxbake::detail {
namespace {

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

// " [no-uv]": the code a build names to --strict.
std::string CodePart(WarningCode code) { return " [" + std::string(InfoOf(code).name) + "]"; }

}  // namespace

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
    return {Prefix(path) + MeshPart(mesh) + EscapedText(text) + CodePart(code), false};
  }
  return {Prefix(path) + std::string(kError) + EscapedText(text), true};
}

std::string ExpectedNotesLine(std::string_view path,
                              std::span<const size_t, std::size(kWarnings)> counts) {
  std::string told;
  for (const WarningInfo& info : kWarnings) {
    const size_t count = counts[static_cast<size_t>(info.code)];
    if (info.kind != WarningKind::Expected || count == 0) continue;
    if (!told.empty()) told += ", ";
    told += Counted(count, info.one, info.many);
  }
  if (told.empty()) return {};
  return Prefix(path) + "note: " + told + " (-v lists them)";
}

std::string RefusalLine(std::string_view path, std::string_view reason) {
  return ErrorLine("fbxbake", path, reason);
}

std::string SummaryLine(std::string_view path, const ConvertCounts& counts, double seconds) {
  return Prefix(path) + Counted(counts.meshes, "mesh", "meshes") + ", " +
         Counted(counts.vertices, "vertex", "vertices") + ", " +
         Counted(counts.triangles, "triangle", "triangles") + ", " +
         Counted(counts.bones, "bone", "bones") + ", " + std::to_string(counts.frames) +
         (counts.frames == 1 ? " frame" : " frames") + " (" + Seconds(seconds, 2) + ")";
}

std::string TotalsLine(size_t converted, size_t refused, size_t failed, double seconds) {
  return "fbxbake: " + Counted(converted + refused + failed, "file", "files") + ": " +
         std::to_string(converted) + " converted, " + std::to_string(refused) + " refused, " +
         std::to_string(failed) + " failed (" + Seconds(seconds, 1) + ")";
}

}  // namespace fbxbake::detail
