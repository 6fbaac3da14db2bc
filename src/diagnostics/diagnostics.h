// The diagnostics of a run: every fixed text a user may see on standard error about content the
// converter does not support or an output it could not write, each with its name, and the sink
// they are sent to, with the notes that go beside them. A diagnostic never stops the conversion;
// its sender goes on with a fallback. The mesh, animation, writer and conversion layers all send
// them; this header includes nothing of theirs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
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

// ---- Warning codes ------------------------------------------------------------------------------

// The stable, public name of every kind of thing a conversion says about a file, so that a build
// can pick out the ones it cares about (--strict=CODE) and a log or a manifest can be read by
// program. New codes may come; a code never changes its meaning or its name.
enum class WarningCode : uint8_t {
  NoSkin,          // a mesh has no skin
  NoCgfx,          // a material has no CGFX shader implementation
  Material,        // a mesh's node has no material or several
  NormalLayers,    // a mesh has no normal layer or several
  ReferenceMode,   // normals or texture coordinates use the Index reference mode
  NoUv,            // a mesh has no texture coordinates
  ManySkins,       // a mesh has several skins
  LinkMode,        // a cluster's link mode is not Normalize
  Takes,           // the file does not have exactly one take
  EmptyMesh,       // a mesh converts to no vertex at all
  ArrayCount,      // an array holds another number of values than it declares
  IndexRange,      // corners or indexes name values past the end of what they index
  ClusterIndex,    // a cluster's indexes name points past the mesh's
  Weights,         // a cluster's weights are missing, or fewer or more than its indexes
  NotANumber,      // values that are not numbers, counted as 0
  Keys,            // an animation curve's keys cannot all be read, or disagree with their count
  TakeFile,        // a take's file gives no times
  BoneLink,        // a cluster names a bone that no model is named
  ManyClusters,    // a skin has more bones than the files' 8-bit bone indices can tell apart
  Record,          // any other value of the file that was replaced by a fallback
  WriteError,      // an output could not be written
};

// What a code says about the file. An expected note says the file is as it was meant (a static
// mesh has no skin; a mesh has no material or several, which the outputs do not carry): a run
// counts them and tells them once per file. A lossy warning says
// something of the file was lost or replaced by a fallback: it is always printed. An error says an
// output was lost.
enum class WarningKind : uint8_t { Expected, Lossy, Error };

struct WarningInfo {
  WarningCode code;
  std::string_view name;  // as the README, --strict and a manifest spell it
  WarningKind kind;
  // For an expected note, what a file's count of them says: "meshes without a skin".
  std::string_view one;
  std::string_view many;
};

inline constexpr WarningInfo kWarnings[] = {
    {WarningCode::NoSkin, "no-skin", WarningKind::Expected, "mesh without a skin",
     "meshes without a skin"},
    {WarningCode::NoCgfx, "no-cgfx", WarningKind::Expected, "material without a CGFX shader",
     "materials without a CGFX shader"},
    {WarningCode::Material, "material", WarningKind::Expected, "mesh without exactly one material",
     "meshes without exactly one material"},
    {WarningCode::NormalLayers, "normal-layers", WarningKind::Lossy, {}, {}},
    {WarningCode::ReferenceMode, "reference-mode", WarningKind::Lossy, {}, {}},
    {WarningCode::NoUv, "no-uv", WarningKind::Lossy, {}, {}},
    {WarningCode::ManySkins, "many-skins", WarningKind::Lossy, {}, {}},
    {WarningCode::LinkMode, "link-mode", WarningKind::Lossy, {}, {}},
    {WarningCode::Takes, "takes", WarningKind::Lossy, {}, {}},
    {WarningCode::EmptyMesh, "empty-mesh", WarningKind::Lossy, {}, {}},
    {WarningCode::ArrayCount, "array-count", WarningKind::Lossy, {}, {}},
    {WarningCode::IndexRange, "index-range", WarningKind::Lossy, {}, {}},
    {WarningCode::ClusterIndex, "cluster-index", WarningKind::Lossy, {}, {}},
    {WarningCode::Weights, "weights", WarningKind::Lossy, {}, {}},
    {WarningCode::NotANumber, "not-a-number", WarningKind::Lossy, {}, {}},
    {WarningCode::Keys, "keys", WarningKind::Lossy, {}, {}},
    {WarningCode::TakeFile, "take-file", WarningKind::Lossy, {}, {}},
    {WarningCode::BoneLink, "bone-link", WarningKind::Lossy, {}, {}},
    {WarningCode::ManyClusters, "many-clusters", WarningKind::Lossy, {}, {}},
    {WarningCode::Record, "record", WarningKind::Lossy, {}, {}},
    {WarningCode::WriteError, "write-error", WarningKind::Error, {}, {}},
};

constexpr const WarningInfo& InfoOf(WarningCode code) { return kWarnings[static_cast<size_t>(code)]; }
static_assert(
    [] {
      for (size_t c = 0; c < std::size(kWarnings); ++c) {
        if (kWarnings[c].code != static_cast<WarningCode>(c)) return false;
      }
      return true;
    }(),
    "the table lists the codes in their order");

// The code named `name` ("no-skin"); false when no code is named so.
inline bool WarningCodeNamed(std::string_view name, WarningCode& code) {
  for (const WarningInfo& info : kWarnings) {
    if (info.name == name) {
      code = info.code;
      return true;
    }
  }
  return false;
}

// What a reader who does not read Japanese needs of a fixed text: what it means in English, and
// its code, which tells whether the conversion went on without loss of the file's outputs (a
// warning) or an output was lost (an error).
struct DiagnosticGloss {
  std::string_view text;
  std::string_view english;
  WarningCode code;
  bool error = false;
};

inline constexpr DiagnosticGloss kDiagnosticGlosses[] = {
    {kCgfxDiagnostic, "a material has no CGFX shader implementation", WarningCode::NoCgfx},
    {kMaterialDiagnostic, "the mesh's node has no material or several; one is supported",
     WarningCode::Material},
    {kNormalCountDiagnostic, "the mesh has no normal layer or several; one is supported",
     WarningCode::NormalLayers},
    {kReferenceModeDiagnostic,
     "normals or texture coordinates use the Index reference mode; Direct and IndexToDirect are "
     "supported",
     WarningCode::ReferenceMode},
    {kNoUvDiagnostic, "the mesh has no texture coordinates", WarningCode::NoUv},
    {kNoSkinDiagnostic, "the mesh has no skin", WarningCode::NoSkin},
    {kManySkinsDiagnostic, "the mesh has several skins; one is supported, so none is used",
     WarningCode::ManySkins},
    {kLinkModeDiagnostic,
     "a cluster's link mode is not Normalize, the only one supported, so the skin is not used",
     WarningCode::LinkMode},
    {kTakeDiagnostic, "the file does not have exactly one animation take", WarningCode::Takes},
    {kWriteErrorDiagnostic, "an output file could not be written", WarningCode::WriteError, true},
};

// The gloss of a fixed text; nullptr for any other text.
inline const DiagnosticGloss* GlossOf(std::string_view text) {
  for (const DiagnosticGloss& gloss : kDiagnosticGlosses) {
    if (gloss.text == text) return &gloss;
  }
  return nullptr;
}

// ---- Refusals -----------------------------------------------------------------------------------

// Every reason an input is not converted (or not dumped), each with one wording, whichever front
// end tells it: the program ("fbxbake: PATH: error: REASON"), fbxdump ("fbxdump: PATH: error:
// REASON") and the library ("PATH: REASON"). The reason never names the file: the front end does.
enum class Refusal : uint8_t {
  CannotOpen,         // detail: the system's reason
  CannotRead,         // detail: the system's reason
  CutShortWhileRead,  // another program shortened it meanwhile
  NotFbx,             // neither container's header; detail: what it starts with
  NoVersion,          // an FBX header that gives no version
  DamagedHeader,      // an FBX header that cannot be read; detail: which
  UnsupportedVersion, // detail: the version, "8.0.0"
  Enciphered,         // header extension's EncryptionType 1
  UnknownEncryption,  // another EncryptionType
  Corrupted,          // a block of the file cannot be read
  Truncated,          // a block is still open at the end of the text
  InvalidScene,       // the records do not make a scene; detail: what is wrong
  NotEnoughMemory,    // detail: what it needs against what there is, when known
  NameTooShort,       // the output names would reach outside its folder
  SharedOutputs,      // detail: the input converted in this run whose outputs they are
  ReplacesInput,      // detail: the output that would replace it
  NoFbxInFolder,      // a folder with no FBX file below it
  CannotConvert,      // detail: the system's reason
  StrictWarnings,     // converted, but raised what --strict fails; detail: the codes
};

struct RefusalWording {
  Refusal refusal;
  // "{}" stands for the detail; a wording without it takes a detail after ": ".
  std::string_view text;
};

inline constexpr RefusalWording kRefusals[] = {
    {Refusal::CannotOpen, "cannot open the file"},
    {Refusal::CannotRead, "cannot read the file"},
    {Refusal::CutShortWhileRead, "cannot read the file: it was cut short while it was read"},
    {Refusal::NotFbx, "not an FBX file"},
    {Refusal::NoVersion, "an FBX file that gives no version"},
    {Refusal::DamagedHeader, "the FBX file is damaged: {}"},
    {Refusal::UnsupportedVersion, "FBX version {} is not supported (versions 3.0 to 7.x are)"},
    {Refusal::Enciphered, "the FBX file is enciphered, and no password can be given"},
    {Refusal::UnknownEncryption, "the FBX file's encryption type is not supported"},
    {Refusal::Corrupted, "the FBX file is damaged: a block of it cannot be read"},
    {Refusal::Truncated, "the FBX file is cut off: a block is still open at its end"},
    {Refusal::InvalidScene, "the FBX file is damaged: {}"},
    {Refusal::NotEnoughMemory, "not enough memory"},
    {Refusal::NameTooShort,
     "the file name is shorter than the four characters replaced to name the outputs, which would "
     "then lie outside its folder"},
    {Refusal::SharedOutputs, "its outputs would replace those of {}, converted in this run"},
    {Refusal::ReplacesInput, "the output {} would replace the input"},
    {Refusal::NoFbxInFolder, "no .fbx file below this folder"},
    {Refusal::CannotConvert, "cannot convert it"},
    {Refusal::StrictWarnings, "--strict fails it for its warnings {} (its outputs are written)"},
};

static_assert(
    [] {
      for (size_t r = 0; r < std::size(kRefusals); ++r) {
        if (kRefusals[r].refusal != static_cast<Refusal>(r)) return false;
      }
      return true;
    }(),
    "the table lists the refusals in their order");

// The one wording of `refusal`, with `detail` in it (or after it, following ": ", when given).
inline std::string RefusalText(Refusal refusal, std::string_view detail = {}) {
  const std::string_view text = kRefusals[static_cast<size_t>(refusal)].text;
  std::string reason(text);
  if (const size_t at = text.find("{}"); at != std::string_view::npos) {
    reason.replace(at, 2, detail);
  } else if (!detail.empty()) {
    reason.append(": ").append(detail);
  }
  return reason;
}

// The diagnostics of a run, in the order they were sent. Each is one line of text; when `echo` is
// set every line is also passed to it as it is sent (the driver passes the debugger output channel
// and standard error). Notes are the lines that are not fixed texts: a warning about a value of the
// file, the reason an output could not be written; they go to `note` alone, with their code, and
// are dropped when it is not set.
struct Diagnostics {
  std::vector<std::string_view> sent;
  std::function<void(std::string_view)> echo;
  std::function<void(std::string_view text, WarningCode code)> note;
  // What the diagnostics being sent are about: the scene mesh being converted, or -1 for the file
  // as a whole. The conversion sets it as it goes from mesh to mesh, so that an echo or a note
  // can name the mesh.
  int32_t mesh = -1;
  // The name of that mesh in the scene (its node's, else its own), valid while it is set.
  std::string_view meshName;
  // Told every diagnostic and note as it is sent, with its code and whether it is a fixed text,
  // for a record of the run (the manifest); `mesh` above says what it is about.
  std::function<void(WarningCode code, std::string_view text, bool fixed)> record;
};

// Sends one diagnostic line. `text` must be a literal (or outlive `diagnostics`).
inline void SendDiagnostic(Diagnostics& diagnostics, std::string_view text) {
  diagnostics.sent.push_back(text);
  if (diagnostics.echo) diagnostics.echo(text);
  if (diagnostics.record) {
    const DiagnosticGloss* gloss = GlossOf(text);
    diagnostics.record(gloss != nullptr ? gloss->code : WarningCode::Record, text, true);
  }
}

// Sends one note: by default the reason an output could not be written.
inline void SendNote(Diagnostics& diagnostics, std::string_view text,
                     WarningCode code = WarningCode::WriteError) {
  if (diagnostics.note) diagnostics.note(text, code);
  if (diagnostics.record) diagnostics.record(code, text, false);
}

// Sends the note about a value of the file that the conversion went on without, in the one form
// every such note takes: "warning: RECORD of OBJECT: PROBLEM" ("warning: Weights of
// SubDeformer::Hand: holds 2 values that are not a number, counted as 0").
inline void SendWarning(Diagnostics& diagnostics, WarningCode code, std::string_view record,
                        std::string_view object, std::string_view problem) {
  if (!diagnostics.note && !diagnostics.record) return;
  std::string text = "warning: ";
  text.append(record).append(" of ").append(object).append(": ").append(problem);
  SendNote(diagnostics, text, code);
}

}  // namespace fbxbake::detail
