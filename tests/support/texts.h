// What many tests share: a second of FBX time, and every text a user sees on the console or on
// standard error, spelled here once as the user reads it (not taken from the program's own
// constants, so that a test catches a text that changed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fbxbake::detail::testing {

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

// Where `text` stops being lines a terminal shows as they are: the offset of the first control
// character other than the line feed (C0, DEL or C1) or of the first byte that is not well-formed
// UTF-8; npos when there is none. Decodes each character and checks its code point, unlike the
// program, which checks the bytes.
inline size_t FirstUnshownByte(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      if ((lead < 0x20 && lead != '\n') || lead == 0x7F) return at;
      ++at;
      continue;
    }
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || at + length > text.size() || lead >= 0xF8) return at;
    uint32_t point = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return at;
      point = point << 6 | (next & 0x3F);
    }
    constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point < 0xE000) ||
        point < 0xA0) {
      return at;
    }
    at += length;
  }
  return std::string_view::npos;
}

}  // namespace fbxbake::detail::testing
