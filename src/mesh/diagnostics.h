// The fixed diagnostics of a run: every text a user may see on standard error about content the
// converter does not support, each with its name, and the list they are sent to. A diagnostic
// never stops the conversion; its sender goes on with a fallback.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

namespace fbxbake {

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

// The diagnostics of a run, in the order they were sent. Each is one line of text; when `echo` is
// set every line is also passed to it as it is sent (the driver passes the debugger output channel
// and standard error).
struct Diagnostics {
  std::vector<std::string_view> sent;
  std::function<void(std::string_view)> echo;
};

// Sends one diagnostic line. `text` must be a literal (or outlive `diagnostics`).
void SendDiagnostic(Diagnostics& diagnostics, std::string_view text);

}  // namespace fbxbake
