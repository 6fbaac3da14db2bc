// The manifest: the output set described in JSON.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "writers/detail/reported_file.h"
#include "writers/writers.h"

namespace fbxbake::detail {
namespace {

// The length of the well-formed UTF-8 sequence at `at` (overlong forms, surrogates and values past
// U+10FFFF are not well formed), or 0.
size_t Utf8SequenceAt(std::string_view text, size_t at) {
  // `at` must be below `text.size()`, since the lead byte is read before any length check. The
  // cast matters because plain `char` may be signed, and a byte such as C3 would then compare as
  // negative and pass for ASCII.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // C0 and C1 could only begin overlong forms of ASCII, so the range starts at C2. They fall
  // through to 0, as do stray continuation bytes (80 to BF) and leads from F5 up.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // Three-byte forms start at U+0800, which is E0 A0 80. ED A0 would begin the surrogates at
    // U+D800, so the second byte after ED stops at 9F.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // F0 90 80 80 is U+10000, the first value that needs four bytes, and F4 8F BF BF is U+10FFFF,
    // the last one there is.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the reads below: a sequence cut off by the end of the text would otherwise be
  // read past its end.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Builds indented JSON by appending to one string, with a stack that knows whether each open
// bracket has members yet. Nothing checks the order of calls: a value must follow Key or Item
// (except the outermost one), and each Open needs its Close.
class Json {
 public:
  void Text(std::string_view text) {
    out_ += '"';
    for (size_t i = 0; i < text.size();) {
      const size_t length = Utf8SequenceAt(text, i);
      if (length == 0) {
        // A byte that is not UTF-8 is spelled as the program's messages show it, "\xc1", so that
        // names that differ in such bytes stay apart (in JSON text the backslash is doubled).
        char escaped[8];
        // Two backslashes, the x, two digits and the terminating null take 6 of the 8 bytes.
        std::snprintf(escaped, sizeof escaped, "\\\\x%02x", static_cast<unsigned char>(text[i]));
        out_ += escaped;
        ++i;
        continue;
      }
      if (length == 1) {
        Character(text[i]);
      } else {
        out_.append(text.substr(i, length));
      }
      i += length;
    }
    out_ += '"';
  }
  void Unsigned(uint64_t value) { out_ += std::to_string(value); }
  void Signed(int64_t value) { out_ += std::to_string(value); }
  void Number(double value) {
    // JSON has no spelling for NaN or the infinities.
    if (!std::isfinite(value)) {
      out_ += "null";
      return;
    }
    char text[32];
    // Without a precision, `to_chars` gives the shortest text that reads back as the same double,
    // whatever the locale: 0.1 stays "0.1" and 1.0 becomes "1". Such a text fits in 32 characters,
    // so `error` is not looked at.
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    out_.append(text, end);
  }
  void Bool(bool value) { out_ += value ? "true" : "false"; }
  void Null() { out_ += "null"; }

  // An object's or array's members, one per line, each introduced by Key or Item.
  void Open(char bracket) {
    out_ += bracket;
    first_.push_back(true);
  }
  void Close(char bracket) {
    const bool empty = first_.back();
    // Popped before NewLine, so that the closing bracket is indented like the line that opened it.
    // An empty object or array gets no line break and stays "{}" or "[]".
    first_.pop_back();
    if (!empty) NewLine();
    out_ += bracket;
  }
  void Key(std::string_view key) {
    Item();
    Text(key);
    out_ += ": ";
  }
  void Item() {
    // The comma is written ahead of the second and later members, so none is left before a closing
    // bracket. `first_` must not be empty here: an Open has to come first.
    if (!first_.back()) out_ += ',';
    first_.back() = false;
    NewLine();
  }
  // Moves the text out, so this is the last call on the object.
  std::string Take() {
    out_ += '\n';
    return std::move(out_);
  }

 private:
  // A carriage return goes as "\u000d", with the other control characters.
  void Character(char c) {
    switch (c) {
      case '"': out_ += "\\\""; return;
      case '\\': out_ += "\\\\"; return;
      case '\n': out_ += "\\n"; return;
      case '\t': out_ += "\\t"; return;
      default: break;
    }
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
      out_ += escaped;
      return;
    }
    out_ += c;
  }
  void NewLine() {
    out_ += '\n';
    // Two spaces per bracket still open: a key inside "axes", three deep, is indented by six.
    out_.append(2 * first_.size(), ' ');
  }

  std::string out_;
  // One entry per open bracket, innermost last; true until its first member is written.
  std::vector<bool> first_;
};

constexpr std::string_view kAxisNames[] = {"x", "y", "z"};

void Axis(Json& json, std::string_view key, int axis, int sign) {
  json.Key(key);
  // An axis outside 0 to 2 is spelled "?" instead of indexing past the names. Axis 1 with sign -1
  // gives "-y"; a sign of 0 counts as plus.
  const std::string_view name = axis >= 0 && axis < 3 ? kAxisNames[axis] : "?";
  json.Text(std::string(sign < 0 ? "-" : "+") + std::string(name));
}

void Input(Json& json, const Manifest& m) {
  json.Key("input");
  json.Open('{');
  json.Key("path");
  json.Text(m.input);
  json.Key("version");
  json.Unsigned(m.version);
  json.Key("encoding");
  json.Text(m.ascii ? "ascii" : "binary");
  json.Key("unitScaleFactor");
  json.Number(m.unitScaleFactor);
  json.Key("unitStated");
  json.Bool(m.unitStated);
  json.Key("axes");
  json.Open('{');
  Axis(json, "up", m.axes.up, m.axes.upSign);
  Axis(json, "front", m.axes.front, m.axes.frontSign);
  Axis(json, "coord", m.axes.coord, m.axes.coordSign);
  json.Key("stated");
  json.Bool(m.axes.stated);
  json.Close('}');
  json.Close('}');
}

void Mesh(Json& json, const ManifestMesh& mesh, size_t index) {
  json.Item();
  json.Open('{');
  json.Key("index");
  json.Unsigned(index);
  json.Key("node");
  // null keeps a mesh without a node apart from one whose node has an empty name.
  if (mesh.hasNode) {
    json.Text(mesh.node);
  } else {
    json.Null();
  }
  json.Key("geometry");
  json.Text(mesh.geometry);
  json.Key("materials");
  json.Open('[');
  for (const std::string& material : mesh.materials) {
    json.Item();
    json.Text(material);
  }
  json.Close(']');
  json.Key("vertices");
  json.Unsigned(mesh.vertices);
  json.Key("triangles");
  json.Unsigned(mesh.triangles);
  json.Key("skin");
  // `rigid` is tested first, so a mesh with both flags set is "rigid".
  json.Text(mesh.rigid ? "rigid" : mesh.skinned ? "skinned" : "none");
  json.Key("placed");
  json.Bool(mesh.placed);
  json.Key("clusters");
  json.Unsigned(mesh.clusters);
  json.Key("bones");
  json.Open('[');
  for (size_t b = 0; b < mesh.bones.size(); ++b) {
    json.Item();
    // An unlinked bone still takes its place as null, so positions in the array match those in
    // `mesh.bones`. A bone past the end of a shorter `boneLinked` counts as unlinked.
    if (b < mesh.boneLinked.size() && mesh.boneLinked[b]) {
      json.Text(mesh.bones[b]);
    } else {
      json.Null();
    }
  }
  json.Close(']');
  json.Key("matrices");
  json.Open('{');
  json.Key("first");
  json.Unsigned(mesh.firstMatrix);
  json.Key("count");
  json.Unsigned(mesh.clusters);
  json.Close('}');
  json.Close('}');
}

void Take(Json& json, const ManifestTake& take) {
  json.Item();
  json.Open('{');
  json.Key("name");
  if (take.hasName) {
    json.Text(take.name);
  } else {
    json.Null();
  }
  json.Key("start");
  json.Signed(take.start);
  json.Key("stop");
  json.Signed(take.stop);
  json.Key("rate");
  json.Signed(take.rate);
  json.Key("frames");
  json.Signed(take.frames);
  json.Key("file");
  json.Text(take.file);
  json.Close('}');
}

void Entry(Json& json, const ManifestEntry& entry) {
  // Only fixed texts are looked up. Other texts, and fixed ones for which no gloss is found, get
  // null under "english".
  const DiagnosticGloss* gloss = entry.fixed ? GlossOf(entry.text) : nullptr;
  json.Item();
  json.Open('{');
  json.Key("code");
  json.Text(InfoOf(entry.code).name);
  json.Key("text");
  json.Text(entry.text);
  json.Key("english");
  if (gloss != nullptr) {
    json.Text(gloss->english);
  } else {
    json.Null();
  }
  json.Key("severity");
  json.Text(InfoOf(entry.code).kind == WarningKind::Error ? "error" : "warning");
  json.Key("mesh");
  // A negative index stands for no mesh.
  if (entry.mesh >= 0) {
    json.Signed(entry.mesh);
  } else {
    json.Null();
  }
  json.Close('}');
}

}  // namespace

// Members appear in the order of the calls below, so equal manifests give identical text.
std::string ManifestText(const Manifest& m) {
  Json json;
  json.Open('{');
  json.Key("format");
  json.Text("fbxbake-manifest");
  json.Key("formatVersion");
  json.Unsigned(1);
  Input(json, m);
  json.Key("options");
  json.Open('{');
  json.Key("place");
  json.Bool(m.place);
  json.Key("rigid");
  json.Bool(m.rigid);
  json.Key("allTakes");
  json.Bool(m.allTakes);
  json.Key("framesPerSecond");
  json.Signed(m.framesPerSecond);
  json.Key("fromStart");
  json.Bool(m.fromStart);
  json.Close('}');
  json.Key("files");
  json.Open('{');
  json.Key("staticMeshes");
  json.Text(m.staticMeshFile);
  json.Key("skinnedMeshes");
  json.Text(m.skinnedMeshFile);
  json.Close('}');
  json.Key("matricesPerFrame");
  json.Unsigned(m.matricesPerFrame);
  json.Key("meshes");
  json.Open('[');
  for (size_t i = 0; i < m.meshes.size(); ++i) Mesh(json, m.meshes[i], i);
  json.Close(']');
  json.Key("takes");
  json.Open('[');
  for (const ManifestTake& take : m.takes) Take(json, take);
  json.Close(']');
  json.Key("diagnostics");
  json.Open('[');
  for (const ManifestEntry& entry : m.diagnostics) Entry(json, entry);
  json.Close(']');
  json.Close('}');
  return json.Take();
}

bool WriteManifestFile(const Manifest& manifest, const std::string& path, Diagnostics& diagnostics,
                       TextFile* uncommitted) {
  // With `uncommitted` given, the text goes there and committing is left to the caller. After a
  // failed open the steps still run, but the file discards the text and the failure is not
  // reported twice.
  return WriteCommitted(uncommitted, diagnostics, [&](TextFile& file) {
    const bool opened = OpenReported(file, path, diagnostics);
    file.AppendText(ManifestText(manifest));
    return CompleteReported(file, opened, diagnostics);
  });
}

}  // namespace fbxbake::detail
