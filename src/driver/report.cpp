// Spelling the lines of standard error.
#include "driver/report.h"

#include <cstdio>

namespace fbxbake {
namespace {

constexpr std::string_view kWarning = "warning: ";
constexpr std::string_view kError = "error: ";

std::string Prefix(std::string_view path) { return "fbxbake: " + std::string(path) + ": "; }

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
  return "mesh " + std::to_string(mesh.mesh) + " " + QuotedName(mesh.name) + ": ";
}

}  // namespace

// The length of the valid UTF-8 sequence at the start of `text`, 0 when there is none.
size_t Utf8SequenceLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2
                                      : lead >= 0xE0 && lead < 0xF0   ? 3
                                      : lead >= 0xF0 && lead < 0xF5   ? 4
                                                                      : 0;
  if (length == 0 || length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

std::string QuotedName(std::string_view name) {
  std::string quoted = "\"";
  for (size_t at = 0; at < name.size();) {
    const char c = name[at];
    const auto byte = static_cast<unsigned char>(c);
    const size_t length = Utf8SequenceLength(name.substr(at));
    if (c == '"' || c == '\\') {
      (quoted += '\\') += c;
    } else if (length == 0 || byte < 0x20 || byte == 0x7F) {
      // A control character, or a byte that is not UTF-8: the log stays readable text.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      quoted += escape;
    } else {
      quoted += name.substr(at, length);
      at += length;
      continue;
    }
    ++at;
  }
  return quoted + "\"";
}

ReportLine DiagnosticLine(std::string_view path, std::string_view text, MeshContext mesh) {
  const DiagnosticGloss* gloss = GlossOf(text);
  const bool error = gloss != nullptr && gloss->error;
  std::string line = Prefix(path);
  if (!error) line += MeshPart(mesh);
  line += error ? kError : kWarning;
  line += text;
  if (gloss != nullptr) (line += " (") += std::string(gloss->english) + ")";
  return {line, error};
}

ReportLine NoteLine(std::string_view path, std::string_view text, MeshContext mesh) {
  if (text.starts_with(kWarning)) return {Prefix(path) + MeshPart(mesh) + std::string(text), false};
  return {Prefix(path) + std::string(kError) + std::string(text), true};
}

std::string RefusalLine(std::string_view path, std::string_view reason) {
  std::string text(reason);
  // "Unable to open file PATH: ..." says the path once already, in the line's prefix.
  const std::string named = " " + std::string(path);
  if (const size_t at = text.find(named); at != std::string::npos &&
                                          (at + named.size() == text.size() ||
                                           text[at + named.size()] == ':')) {
    text.erase(at, named.size());
  }
  return Prefix(path) + std::string(kError) + text;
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

}  // namespace fbxbake
