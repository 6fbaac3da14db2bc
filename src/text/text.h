// Text from outside the programs (a path, a name read from a file, a reason that holds them) as a
// console or a log may show it. The rule is the programs' own, not the system's: the command-line
// front ends (the driver, fbxdump) print every such text through it, while the library hands its
// callers the bytes as they are. It includes nothing of the project.
#pragma once

#include <string>
#include <string_view>

namespace fbxbake::detail {

// How EscapedText marks where its text begins and ends.
enum class Quoting {
  None,    // as it stands: a path, or a reason that names one
  Double,  // between double quotes, a quote or a backslash inside after a backslash: a name
};

// `text` with every C0 control character (line feed, carriage return, escape, bell, ...) and DEL
// as `\xHH`, every C1 control character (U+0080 to U+009F, which some terminals obey as they obey
// escape sequences) as `\u00HH`, and every byte that is not part of well-formed UTF-8 (a stray
// continuation byte, an overlong form, a surrogate, a sequence cut short, anything above
// U+10FFFF) as `\xHH`, in lowercase hexadecimal; any other character, ASCII or not, stays as it
// is. The result is well-formed UTF-8 without a control character, so that no text from outside
// can end a line, forge another, move the cursor, retitle the terminal or reach a Windows console
// as anything but its characters. A text with nothing to escape comes back unchanged (with
// Quoting::None), so that the lines of ordinary files read as they always have; a backslash is
// then left as it is, as Windows paths are full of them.
std::string EscapedText(std::string_view text, Quoting quoting = Quoting::None);

// The line a program prints about an input it refuses or fails: `PROGRAM: PATH: error: REASON`,
// the path and the reason escaped. Both programs spell every refusal so, in the same words.
std::string ErrorLine(std::string_view program, std::string_view path, std::string_view reason);

}  // namespace fbxbake::detail
