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

// What a reader who does not read Japanese needs of a fixed text: what it means in English, and
// whether the conversion went on without loss of the file's outputs (a warning) or an output was
// lost (an error).
struct DiagnosticGloss {
  std::string_view text;
  std::string_view english;
  bool error = false;
};

inline constexpr DiagnosticGloss kDiagnosticGlosses[] = {
    {kCgfxDiagnostic, "a material has no CGFX shader implementation"},
    {kMaterialDiagnostic, "the mesh's node has no material or several; one is supported"},
    {kNormalCountDiagnostic, "the mesh has no normal layer or several; one is supported"},
    {kReferenceModeDiagnostic,
     "normals or texture coordinates use the Index reference mode; Direct and IndexToDirect are "
     "supported"},
    {kNoUvDiagnostic, "the mesh has no texture coordinates"},
    {kNoSkinDiagnostic, "the mesh has no skin"},
    {kManySkinsDiagnostic, "the mesh has several skins; one is supported, so none is used"},
    {kLinkModeDiagnostic,
     "a cluster's link mode is not Normalize, the only one supported, so the skin is not used"},
    {kTakeDiagnostic, "the file does not have exactly one animation take"},
    {kWriteErrorDiagnostic, "an output file could not be written", true},
};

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
};

// Sends one diagnostic line. `text` must be a literal (or outlive `diagnostics`).
inline void SendDiagnostic(Diagnostics& diagnostics, std::string_view text) {
  diagnostics.sent.push_back(text);
  if (diagnostics.echo) diagnostics.echo(text);
}

// Sends one note.
inline void SendNote(Diagnostics& diagnostics, std::string_view text) {
  if (diagnostics.note) diagnostics.note(text);
}

// Sends the note about a value of the file that the conversion went on without, in the one form
// every such note takes: "warning: RECORD of OBJECT: PROBLEM" ("warning: Weights of
// SubDeformer::Hand: holds 2 values that are not a number, counted as 0").
inline void SendWarning(Diagnostics& diagnostics, std::string_view record, std::string_view object,
                        std::string_view problem) {
  if (!diagnostics.note) return;
  std::string text = "warning: ";
  text.append(record).append(" of ").append(object).append(": ").append(problem);
  diagnostics.note(text);
}

}  // namespace fbxbake::detail
