// Text from outside as the programs show it: what is escaped, how, and what is kept.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/texts.h"
#include "text/text.h"

namespace fbxbake::detail::testing {
namespace {

using namespace std::string_literals;

// Checks EscapedText from two sides: a table with the exact result for chosen inputs, and a sweep
// over short byte strings that checks only properties of the result. Both pass the result to
// FirstUnshownByte, which decodes characters independently of the program, so a mistake in the
// program's own byte checks is not repeated in the test. A table row leaves out the quoting unless
// it needs Quoting::Double.
struct EscapeCase {
  const char* what;
  std::string text;
  std::string shown;
  Quoting quoting = Quoting::None;
};

TEST(EscapedTextTest, ControlsAndBytesThatAreNotUtf8AreSpelledOut) {
  const EscapeCase cases[] = {
      {"plain ASCII", "in/walk.fbx", "in/walk.fbx"},
      {"a Windows path keeps its backslashes", R"(C:\assets\walk.fbx)", R"(C:\assets\walk.fbx)"},
      {"two- and three-byte characters", "caf\xc3\xa9/キャラクター_歩き.fbx",
       "caf\xc3\xa9/キャラクター_歩き.fbx"},
      {"a four-byte character, and the last code point", "\xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf",
       "\xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf"},
      {"no-break space, the first character after C1", "a\xc2\xa0z", "a\xc2\xa0z"},
      {"a screen-clearing CSI sequence", "\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
      {"an OSC that retitles the terminal, ended by BEL", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
      {"a forged line after CR LF", "a.fbx\r\nfbxbake: 1 file: 1 converted",
       "a.fbx\\x0d\\x0afbxbake: 1 file: 1 converted"},
      {"tab, NUL and DEL", "a\tb"s + '\0' + "c\x7f", "a\\x09b\\x00c\\x7f"},
      {"C1 controls: CSI, NEL, the last", "\xc2\x9bm \xc2\x85 \xc2\x9f",
       "\\u009bm \\u0085 \\u009f"},
      {"a lone C1 byte is not UTF-8", "a\x9b[2J", "a\\x9b[2J"},
      {"Latin-1 bytes", "caf\xe9.fbx", "caf\\xe9.fbx"},
      {"overlong forms of / and of NUL", "\xc0\xaf \xe0\x80\xaf \xf0\x80\x80\xaf \xc0\x80",
       "\\xc0\\xaf \\xe0\\x80\\xaf \\xf0\\x80\\x80\\xaf \\xc0\\x80"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80 \xf5\x80", "\\xf4\\x90\\x80\\x80 \\xf5\\x80"},
      {"cut short at the end", "walk\xe3\x81", "walk\\xe3\\x81"},
      {"cut short before a character, which stays", "\xe3\x81z\xe3\x81\x82",
       "\\xe3\\x81z\xe3\x81\x82"},
      {"a stray continuation byte", "\x80z", "\\x80z"},
      {"quoted: a quote and a backslash", R"(say "hi" \n)", R"("say \"hi\" \\n")", Quoting::Double},
      {"quoted: a line feed", "Hand\nBone", "\"Hand\\x0aBone\"", Quoting::Double},
      {"quoted: nothing", "", "\"\"", Quoting::Double},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string shown = EscapedText(c.text, c.quoting);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(FirstUnshownByte(shown), std::string_view::npos);
  }
}

// Every text of one or two bytes, and each after a plain character: whatever comes in, what goes
// out is shown as it is.
TEST(EscapedTextTest, AnyBytesComeOutAsPlainUtf8) {
  for (int first = 0; first < 256; ++first) {
    // -1 stands for no second byte, so each first byte is also tried alone.
    for (int second = -1; second < 256; ++second) {
      std::string text(1, static_cast<char>(first));
      if (second >= 0) text += static_cast<char>(second);
      // The second form puts a complete character after the bytes. A sequence such as e3 81 is
      // then cut short by another lead byte instead of by the end of the text.
      for (const std::string& bytes : {text, "x" + text + "\xe3\x81\x82"}) {
        const std::string shown = EscapedText(bytes);
        ASSERT_EQ(FirstUnshownByte(shown), std::string_view::npos)
            << ::testing::PrintToString(bytes) << " -> " << shown;
        // What needed no escape comes back as it was.
        if (FirstUnshownByte(bytes) == std::string_view::npos &&
            bytes.find('\n') == std::string::npos) {
          // Input with a line feed is kept out of this check: FirstUnshownByte accepts it, but
          // EscapedText turns it into \x0a, so it would not come back unchanged.
          ASSERT_EQ(shown, bytes);
        }
      }
    }
  }
}

}  // namespace
}  // namespace fbxbake::detail::testing
