// What many tests share: a second of FBX time, and every text a user sees on the console or on
// standard error, spelled here once as the user reads it (not taken from the program's own
// constants, so that a test catches a text that changed).
#pragma once

#include <cstdint>
#include <string_view>

namespace fbxbake::testing {

// One second in FBX time units.
inline constexpr int64_t kSecond = 46186158000;

// The console's two messages.
inline constexpr std::string_view kPromptText = "変換するファイル名を入力してください。";
inline constexpr std::string_view kCompletedText = "コンバートしました。。";

// The diagnostics.
inline constexpr std::string_view kCgfxText = "CGFXのみ対応";
inline constexpr std::string_view kMaterialText = "マテリアルが１のものしか対応していません!";
inline constexpr std::string_view kNormalCountText = "法線要素が1のみ対応しています。";
inline constexpr std::string_view kReferenceModeText = "eDirctかeIndexDirectのみ対応しています。";
inline constexpr std::string_view kNoUvText = "このNo.のテクスチャ座標は存在しません。";
inline constexpr std::string_view kNoSkinText = "スキンが存在しません。";
inline constexpr std::string_view kManySkinsText = "スキンが1つの場合にしか対応しません";
inline constexpr std::string_view kLinkModeText = "eNormalizeしか対応しません。";
inline constexpr std::string_view kTakeText = "アニメーション情報が含まれておりません。";
inline constexpr std::string_view kWriteErrorText = "ファイル出力にエラーが発生しました";

}  // namespace fbxbake::testing
