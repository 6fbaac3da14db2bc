// The diagnostics of a run: every fixed text a user may see on standard error about content the
// converter does not support or an output it could not write, each with its name, and the sink
// they are sent to, with the notes that go beside them. A diagnostic never stops the conversion;
// its sender goes on with a fallback. The mesh, animation, writer and conversion layers all send
// them; this header includes nothing of theirs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fbxbake::detail {

// A material has no CGFX shader implementation.
inline constexpr std::string_view kCgfxDiagnostic = "CGFXのみ対応";
// A mesh's node has no material or several.
inline constexpr std::string_view kMaterialDiagnostic = "マテリアルが１のものしか対応していません!";
// A mesh has no normal layer or several.
inline constexpr std::string_view kNormalCountDiagnostic = "法線要素が1のみ対応しています。";
// Normals or texture coordinates use the "Index" reference mode.
inline constexpr std::string_view kReferenceModeDiagnostic =
    "eDirctかeIndexDirectのみ対応しています。";
// A mesh has no UV set.
inline constexpr std::string_view kNoUvDiagnostic = "このNo.のテクスチャ座標は存在しません。";
// A mesh has no skin, several skins, or a cluster that is not normalised.
inline constexpr std::string_view kNoSkinDiagnostic = "スキンが存在しません。";
inline constexpr std::string_view kManySkinsDiagnostic = "スキンが1つの場合にしか対応しません";
inline constexpr std::string_view kLinkModeDiagnostic = "eNormalizeしか対応しません。";
// The file does not have exactly one take.
inline constexpr std::string_view kTakeDiagnostic = "アニメーション情報が含まれておりません。";
// An output file could not be written.
inline constexpr std::string_view kWriteErrorDiagnostic = "ファイル出力にエラーが発生しました";

// What a reader who does not read Japanese needs of a fixed text: what it means in English,
// whether the conversion went on without loss of the file's outputs (a warning) or an output was
// lost (an error), and a short English identifier that stays the same from one release to the
// next, for a program that reads the manifest.
struct DiagnosticGloss {
  std::string_view text;
  std::string_view english;
  bool error = false;
  std::string_view code;
};

inline constexpr DiagnosticGloss kDiagnosticGlosses[] = {
    {kCgfxDiagnostic, "a material has no CGFX shader implementation", false, "material-not-cgfx"},
    {kMaterialDiagnostic, "the mesh's node has no material or several; one is supported", false,
     "material-count"},
    {kNormalCountDiagnostic, "the mesh has no normal layer or several; one is supported", false,
     "normal-layer-count"},
    {kReferenceModeDiagnostic,
     "normals or texture coordinates use the Index reference mode; Direct and IndexToDirect are "
     "supported",
     false, "reference-mode"},
    {kNoUvDiagnostic, "the mesh has no texture coordinates", false, "no-uv"},
    {kNoSkinDiagnostic, "the mesh has no skin", false, "no-skin"},
    {kManySkinsDiagnostic, "the mesh has several skins; one is supported, so none is used", false,
     "several-skins"},
    {kLinkModeDiagnostic,
     "a cluster's link mode is not Normalize, the only one supported, so the skin is not used",
     false, "link-mode"},
    {kTakeDiagnostic, "the file does not have exactly one animation take", false, "take-count"},
    {kWriteErrorDiagnostic, "an output file could not be written", true, "write-error"},
};

// The stable codes of the notes, which carry no fixed text: a value of the file the conversion
// went on without, an output or its folder that could not be made, an older output that could not
// be put back, a skin whose bones do not fit the files' 8-bit indices.
inline constexpr std::string_view kFileValueCode = "file-value";
inline constexpr std::string_view kCannotWriteCode = "cannot-write";
inline constexpr std::string_view kCannotMakeFolderCode = "cannot-make-folder";
inline constexpr std::string_view kOlderOutputKeptCode = "older-output-kept";
inline constexpr std::string_view kManyClustersCode = "many-clusters";

// The gloss of a fixed text; nullptr for any other text.
inline const DiagnosticGloss* GlossOf(std::string_view text) {
  for (const DiagnosticGloss& gloss : kDiagnosticGlosses) {
    if (gloss.text == text) return &gloss;
  }
  return nullptr;
}

// The diagnostics of a run, in the order they were sent. Each is one line of text; when `echo` is
// set every line is also passed to it as it is sent (the driver passes the debugger output channel
// and standard error). Notes are the lines that are not fixed texts: a warning about a value of the
// file, the reason an output could not be written; they go to `note` alone, and are dropped when it
// is not set.
struct Diagnostics {
  std::vector<std::string_view> sent;
  std::function<void(std::string_view)> echo;
  std::function<void(std::string_view)> note;
  // What the diagnostics being sent are about: the scene mesh being converted, or -1 for the file
  // as a whole. The conversion sets it as it goes from mesh to mesh, so that an echo or a note
  // can name the mesh.
  int32_t mesh = -1;
  // The name of that mesh in the scene (its node's, else its own), valid while it is set.
  std::string_view meshName;
  // Told every diagnostic and note as it is sent, with its code and whether it is a fixed text,
  // for a record of the run (the manifest); `mesh` above says what it is about.
  std::function<void(std::string_view code, std::string_view text, bool fixed)> record;
};

// The code of a fixed text (kDiagnosticGlosses); "other" for a text that is not one.
inline std::string_view CodeOf(std::string_view text) {
  for (const DiagnosticGloss& gloss : kDiagnosticGlosses) {
    if (gloss.text == text) return gloss.code;
  }
  return "other";
}

// Sends one diagnostic line. `text` must be a literal (or outlive `diagnostics`).
inline void SendDiagnostic(Diagnostics& diagnostics, std::string_view text) {
  diagnostics.sent.push_back(text);
  if (diagnostics.echo) diagnostics.echo(text);
  if (diagnostics.record) diagnostics.record(CodeOf(text), text, true);
}

// Sends one note, under its stable code.
inline void SendNote(Diagnostics& diagnostics, std::string_view text, std::string_view code) {
  if (diagnostics.note) diagnostics.note(text);
  if (diagnostics.record) diagnostics.record(code, text, false);
}

// Sends the note about a value of the file that the conversion went on without, in the one form
// every such note takes: "warning: RECORD of OBJECT: PROBLEM" ("warning: Weights of
// SubDeformer::Hand: holds 2 values that are not a number, counted as 0").
inline void SendWarning(Diagnostics& diagnostics, std::string_view record, std::string_view object,
                        std::string_view problem) {
  if (!diagnostics.note && !diagnostics.record) return;
  std::string text = "warning: ";
  text.append(record).append(" of ").append(object).append(": ").append(problem);
  SendNote(diagnostics, text, kFileValueCode);
}

}  // namespace fbxbake::detail
