#include "fbx/records/detail/ascii_container.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "fbx/records/detail/text_numbers.h"

namespace fbxbake::detail {
namespace {

constexpr size_t kNotFound = std::numeric_limits<size_t>::max();

bool IsWhiteSpace(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// ---- First line ---------------------------------------------------------------------------------

// The first line read the way sscanf reads "%c %s %d%c%d%c%d %s %s" (or the same without the
// second separator and the revision): a white-space directive matches any run, even an empty one;
// %d wraps modulo 2^32 as the unchecked accumulation of a C library does.
struct FirstLineScan {
  std::string_view line;
  size_t at = 0;

  void SkipSpace() {
    while (at < line.size() && IsWhiteSpace(static_cast<uint8_t>(line[at]))) ++at;
  }
  bool Char(char& c) {
    if (at >= line.size()) return false;
    c = line[at++];
    return true;
  }
  bool Word(std::string_view& word) {
    SkipSpace();
    const size_t start = at;
    while (at < line.size() && !IsWhiteSpace(static_cast<uint8_t>(line[at]))) ++at;
    word = line.substr(start, at - start);
    return at > start;
  }
  bool Number(uint32_t& value) {
    SkipSpace();
    bool negative = false;
    if (at < line.size() && (line[at] == '+' || line[at] == '-')) negative = line[at++] == '-';
    const size_t start = at;
    uint32_t magnitude = 0;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
      magnitude = magnitude * 10u + static_cast<uint32_t>(line[at++] - '0');
    }
    value = negative ? 0u - magnitude : magnitude;
    return at > start;
  }
};

struct FirstLine {
  char mark = 0, separator1 = 0, separator2 = 0;
  std::string_view word, project, file;
  uint32_t major = 0, minor = 0, revision = 0;
};

// Returns how many of the fields were converted before the first one that failed.
int ScanFirstLine(std::string_view line, bool withRevision, FirstLine& out) {
  FirstLineScan scan{line};
  int fields = 0;
  if (!scan.Char(out.mark)) return fields;
  ++fields;
  if (!scan.Word(out.word)) return fields;
  ++fields;
  if (!scan.Number(out.major)) return fields;
  ++fields;
  if (!scan.Char(out.separator1)) return fields;
  ++fields;
  if (!scan.Number(out.minor)) return fields;
  ++fields;
  if (withRevision) {
    if (!scan.Char(out.separator2)) return fields;
    ++fields;
    if (!scan.Number(out.revision)) return fields;
    ++fields;
  }
  if (!scan.Word(out.project)) return fields;
  ++fields;
  if (!scan.Word(out.file)) return fields;
  return fields + 1;
}

// "Filmbox" files name their version in two parts that do not follow the general rule.
bool FilmboxVersion(uint32_t major, uint32_t minor, uint32_t& version) {
  struct Entry {
    uint32_t major, minor, version;
  };
  static constexpr std::array<Entry, 6> kTable = {
      {{1, 5, 1000}, {2, 7, 2001}, {3, 0, 3000}, {4, 0, 4000}, {4, 1, 4001}, {4, 5, 4050}}};
  for (const Entry& entry : kTable) {
    if (entry.major == major && entry.minor == minor) {
      version = entry.version;
      return true;
    }
  }
  return false;
}

// ---- Statement text ---------------------------------------------------------------------------

// An opening brace at the block's own depth: where it falls in the statement text, and the file
// offset right after it, where its nested block starts.
struct BraceMark {
  size_t at = 0;
  uint64_t nested = 0;
};

const uint8_t* FindByte(const uint8_t* from, const uint8_t* end, uint8_t c) {
  if (from >= end) return end;
  const void* found = std::memchr(from, c, static_cast<size_t>(end - from));
  return found ? static_cast<const uint8_t*>(found) : end;
}

// The end of the line that starts at `from`: its line feed, or a carriage return that no line
// feed follows (old Mac text), so that LF, CR LF and CR files read alike (the carriage return of a
// CR LF stays in its line as white space); `end` for a last line with neither. Searched in pieces,
// so that finding a line costs its own length, whatever follows it.
const uint8_t* LineEnd(const uint8_t* from, const uint8_t* end) {
  constexpr size_t kPiece = 64 * 1024;
  for (const uint8_t* piece = from; piece < end;) {
    const uint8_t* pieceEnd = static_cast<size_t>(end - piece) > kPiece ? piece + kPiece : end;
    const uint8_t* feed = FindByte(piece, pieceEnd, '\n');
    const uint8_t* carriageReturn = FindByte(piece, feed, '\r');
    if (carriageReturn < feed) {
      return carriageReturn + 1 < end && carriageReturn[1] == '\n' ? carriageReturn + 1
                                                                     : carriageReturn;
    }
    if (feed < pieceEnd) return feed;
    piece = pieceEnd;
  }
  return end;
}

// Walks the braces of one line that lie outside quoted spans, quotes pairing up from the line's
// start. Each of the three bytes is searched for with memchr and remembered until passed, so a
// line of any length is scanned in linear time.
struct LineBraces {
  const uint8_t* end;
  const uint8_t* open;
  const uint8_t* close;
  const uint8_t* quote;

  LineBraces(const uint8_t* from, const uint8_t* lineEnd)
      : end(lineEnd),
        open(FindByte(from, lineEnd, '{')),
        close(FindByte(from, lineEnd, '}')),
        quote(FindByte(from, lineEnd, '"')) {}

  // The next brace, or nullptr when the line has no more.
  const uint8_t* Next() {
    for (;;) {
      const uint8_t* brace = std::min(open, close);
      if (quote < brace) {
        const uint8_t* shut = FindByte(quote + 1, end, '"');
        if (shut == end) return nullptr;  // an unpaired quote hides the rest of the line
        const uint8_t* after = shut + 1;
        quote = FindByte(after, end, '"');
        if (open < after) open = FindByte(after, end, '{');
        if (close < after) close = FindByte(after, end, '}');
        continue;
      }
      if (brace == end) return nullptr;
      if (brace == open) {
        open = FindByte(brace + 1, end, '{');
      } else {
        close = FindByte(brace + 1, end, '}');
      }
      return brace;
    }
  }
};

// Walks the statement text of the block that starts at `offset`: the text of its own records,
// with the lines of nested blocks skipped by brace counting, and a mark at every opening brace of
// its own depth. The block ends at the closing brace that matches none of its own, or at the end
// of the file. Text before that closing brace on its line is kept, so that one-line blocks read.
// Calls `retain(from, to, indented)` for every stretch kept and `mark(brace)` for every such
// brace, in text order; `mark` returns false to stop the walk there. Returns false when the text
// ends while a block nested in this one is still open.
template <class Retain, class Mark>
bool WalkStatementText(std::span<const uint8_t> bytes, uint64_t offset, Retain retain, Mark mark) {
  const uint8_t* base = bytes.data();
  const size_t size = bytes.size();
  size_t pos = offset < size ? static_cast<size_t>(offset) : size;
  int64_t depth = 0;
  while (pos < size) {
    const uint8_t* lineEnd = LineEnd(base + pos, base + size);
    const uint8_t* next = lineEnd < base + size ? lineEnd + 1 : lineEnd;
    const uint8_t* first = base + pos;
    while (first < lineEnd && IsWhiteSpace(*first)) ++first;
    const bool indented = first > base + pos;
    pos = static_cast<size_t>(next - base);
    if (first == lineEnd || *first == ';') continue;  // empty and comment lines are dropped whole

    const uint8_t* stretch = first;  // start of the line's text at the block's own depth
    LineBraces lineBraces(first, lineEnd);
    while (const uint8_t* brace = lineBraces.Next()) {
      if (*brace == '{') {
        if (depth == 0) {
          retain(stretch, brace, indented);
          if (!mark(brace)) return true;
        }
        ++depth;
      } else {
        --depth;
        if (depth < 0) {
          retain(stretch, brace, indented);
          return true;
        }
        if (depth == 0) stretch = brace + 1;
      }
    }
    if (depth == 0) retain(stretch, next, indented);
  }
  return depth == 0;
}

// Collects the statement text of the block that starts at `offset` (see WalkStatementText) and
// the marks of its braces. The text's length is counted first, so that a block of any size is
// copied once into a buffer of its size. With `untilFirstBrace` the collection stops at the first
// mark. Returns false when the text ends while a block nested in this one is still open.
bool CollectStatementText(std::span<const uint8_t> bytes, uint64_t offset, std::vector<char>& text,
                          std::vector<BraceMark>& braces, bool untilFirstBrace = false) {
  text.clear();
  braces.clear();
  size_t length = 0;
  WalkStatementText(
      bytes, offset,
      [&](const uint8_t* from, const uint8_t* to, bool indented) {
        length += static_cast<size_t>(to - from) + (indented ? 1 : 0);
      },
      [&](const uint8_t*) { return !untilFirstBrace; });
  text.reserve(length);
  // Every stretch kept from an indented line gets one space, so it cannot run into the text kept
  // before it.
  return WalkStatementText(
      bytes, offset,
      [&](const uint8_t* from, const uint8_t* to, bool indented) {
        if (indented) text.push_back(' ');
        text.insert(text.end(), from, to);
      },
      [&](const uint8_t* brace) {
        braces.push_back({text.size(), static_cast<uint64_t>(brace + 1 - bytes.data())});
        return !untilFirstBrace;
      });
}

// ---- Tokens -----------------------------------------------------------------------------------

enum class TokenKind : uint8_t { Name, Value, Brace, End };

struct Token {
  TokenKind kind = TokenKind::End;
  bool quoted = false;
  bool ampersand = false;  // unquoted text holding '&', which may start an entity
  size_t begin = 0;        // the token's text within the statement text
  size_t length = 0;
  uint64_t nested = 0;  // Brace: where the nested block starts
};

enum CharClass : uint8_t { kPlain, kAmpersand, kSpace, kLineBreak, kComma, kColon, kQuote };

constexpr std::array<uint8_t, 256> MakeCharClasses() {
  std::array<uint8_t, 256> classes{};
  classes[' '] = classes['\t'] = classes['\v'] = classes['\f'] = kSpace;
  classes['\n'] = classes['\r'] = kLineBreak;
  classes[','] = kComma;
  classes[':'] = kColon;
  classes['"'] = kQuote;
  classes['&'] = kAmpersand;
  return classes;
}
constexpr std::array<uint8_t, 256> kCharClasses = MakeCharClasses();

uint8_t ClassOf(char c) { return kCharClasses[static_cast<uint8_t>(c)]; }
bool IsSeparatingSpace(uint8_t charClass) { return charClass == kSpace || charClass == kLineBreak; }

// Cuts statement text into names, values and the marks of nested blocks, in text order.
struct Tokenizer {
  std::string_view text;
  std::span<const BraceMark> braces;
  size_t pos = 0;
  size_t nextBrace = 0;
  // The last look-ahead: from `lookFrom`, the first stop was at `lookStop`. A look-ahead from
  // any later position up to that stop meets the same stop, which keeps long lines of
  // space-separated values linear.
  size_t lookFrom = kNotFound;
  size_t lookStop = 0;
  size_t lookLimit = 0;
};

// After white space that follows a token's text: the position of the colon that makes the token
// a record name (a colon before any comma, quote, line break, brace or the end), else kNotFound.
size_t NameColonAhead(Tokenizer& t, size_t from, size_t limit) {
  if (t.lookFrom == kNotFound || from < t.lookFrom || from > t.lookStop || limit != t.lookLimit) {
    size_t i = from;
    while (i < limit) {
      const uint8_t c = ClassOf(t.text[i]);
      if (c > kSpace) break;
      ++i;
    }
    t.lookFrom = from;
    t.lookStop = i;
    t.lookLimit = limit;
  }
  const size_t stop = t.lookStop;
  return stop < limit && t.text[stop] == ':' ? stop : kNotFound;
}

Token NextToken(Tokenizer& t) {
  const std::string_view text = t.text;
  for (;;) {
    while (t.pos < text.size() && IsSeparatingSpace(ClassOf(text[t.pos]))) ++t.pos;
    if (t.nextBrace < t.braces.size() && t.braces[t.nextBrace].at <= t.pos) {
      Token brace;
      brace.kind = TokenKind::Brace;
      brace.nested = t.braces[t.nextBrace++].nested;
      return brace;
    }
    if (t.pos >= text.size()) return Token{};

    // A brace ends the token like the end of the text does.
    const size_t limit = t.nextBrace < t.braces.size() ? t.braces[t.nextBrace].at : text.size();
    const size_t start = t.pos;
    Token token;
    token.kind = TokenKind::Value;
    bool hasText = false;  // unquoted text since the start or the last quoted span
    size_t end = start;    // end of the unquoted token text
    size_t next = start;   // where the next token starts
    for (size_t i = start;;) {
      if (i >= limit) {
        end = next = i;
        break;
      }
      const uint8_t c = ClassOf(text[i]);
      if (c <= kAmpersand) {
        hasText = true;
        token.ampersand |= c == kAmpersand;
        ++i;
        continue;
      }
      if (c == kQuote) {
        const size_t shut = text.find('"', i + 1);
        token.quoted = true;
        token.begin = i + 1;
        token.length = (shut == std::string_view::npos ? text.size() : shut) - token.begin;
        hasText = false;  // text after the closing quote is ignored
        i = shut == std::string_view::npos ? text.size() : shut + 1;
        continue;
      }
      end = i;
      next = i + 1;
      if (c == kColon) {
        token.kind = TokenKind::Name;
      } else if (c == kSpace && hasText) {
        const size_t colon = NameColonAhead(t, i, limit);
        if (colon != kNotFound) {
          token.kind = TokenKind::Name;
          end = colon;
          next = colon + 1;
        }
      }
      break;
    }
    t.pos = next;
    if (!token.quoted) {
      token.begin = start;
      token.length = end - start;
      // Two separators in a row make no value; "" does.
      if (token.kind == TokenKind::Value && token.length == 0) continue;
    }
    return token;
  }
}

Tokenizer MakeTokenizer(const std::vector<char>& text, const std::vector<BraceMark>& braces) {
  Tokenizer t;
  t.text = std::string_view(text.data(), text.size());
  t.braces = braces;
  return t;
}

// ---- Value text -------------------------------------------------------------------------------

// Replaces "&quot;", "&lf;" and "&cr;". One pass does what three successive replacements do: the
// replacement characters can never complete another entity.
std::string ReplaceEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const std::string_view rest = text.substr(i);
    if (text[i] == '&') {
      if (rest.starts_with("&quot;")) {
        out.push_back('"');
        i += 5;
        continue;
      }
      if (rest.starts_with("&lf;")) {
        out.push_back('\n');
        i += 3;
        continue;
      }
      if (rest.starts_with("&cr;")) {
        out.push_back('\r');
        i += 3;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// The value's text as a read sees it: entities replaced (into `scratch` when there are any).
std::string_view ValueText(std::string_view raw, std::string& scratch) {
  if (raw.find('&') == std::string_view::npos) return raw;
  scratch = ReplaceEntities(raw);
  return scratch;
}

std::string_view StoredText(const RecordBlock& block, const StoredValue& value) {
  const size_t size = block.text.size();
  const size_t offset = value.offset < size ? static_cast<size_t>(value.offset) : size;
  const size_t length = std::min<size_t>(value.length, size - offset);
  return std::string_view(block.text.data() + offset, length);
}

// ---- Conversions ------------------------------------------------------------------------------

// Seconds to FBX time units, rounded half away from zero at a hundredth of a unit. Not-a-number
// reads as 0 and values beyond the 64-bit range saturate.
int64_t SecondsToTime(double seconds) {
  double units = seconds * static_cast<double>(kTimeUnitsPerSecond);
  units += seconds >= 0 ? 0.005 : -0.005;
  if (std::isnan(units)) return 0;
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (units >= kLimit) return std::numeric_limits<int64_t>::max();
  if (units < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(units);
}

constexpr std::array<int8_t, 256> MakeBase64Values() {
  std::array<int8_t, 256> values{};
  values.fill(-1);
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
  return values;
}
constexpr std::array<int8_t, 256> kBase64Values = MakeBase64Values();

std::vector<uint8_t> DecodeBase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return {};
  size_t padding = 0;
  while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view digits = text.substr(0, text.size() - padding);
  std::vector<uint8_t> out;
  out.reserve(digits.size() / 4 * 3 + 2);
  uint32_t bits = 0;
  int bitCount = 0;
  for (char c : digits) {
    const int8_t value = kBase64Values[static_cast<uint8_t>(c)];
    if (value < 0) return {};
    bits = (bits << 6) | static_cast<uint32_t>(value);
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      out.push_back(static_cast<uint8_t>(bits >> bitCount));
    }
  }
  return out;
}

// A value's text converted as a read of type T converts it.
template <class T>
T ConvertText(std::string_view text) {
  if constexpr (std::is_same_v<T, std::string>) {
    return std::string(text);
  } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
    return DecodeBase64(text);
  } else if constexpr (std::is_same_v<T, char>) {
    return text.empty() ? '\0' : text[0];
  } else if constexpr (std::is_same_v<T, int8_t> || std::is_same_v<T, uint8_t>) {
    // Bytes of either sign go through atoi and keep its low eight bits, so "255" and "-1" read
    // alike, as in the files' own readers.
    return static_cast<T>(static_cast<uint32_t>(Atoi(text)) & 0xFFu);
  } else if constexpr (std::is_same_v<T, int16_t>) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(Strtol32(text))));
  } else if constexpr (std::is_same_v<T, uint16_t>) {
    return static_cast<uint16_t>(Strtoul32(text));
  } else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t>) {
    // 32-bit values of either sign go through the unsigned conversion, as in the files' own
    // readers: "-1" reads as all bits set, values from 2^31 up wrap to negative ones and a
    // magnitude above 2^32 - 1 reads as all bits set, where a signed conversion would saturate.
    return static_cast<T>(Strtoul32(text));
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return Strtoll(text);
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    return Strtoull(text);
  } else if constexpr (std::is_same_v<T, float>) {
    return FlushTinyFloat(ToSingle(Atof(text)));
  } else {
    static_assert(std::is_same_v<T, double>);
    return FlushTinyDouble(Atof(text));
  }
}

// One array element: as the single read of its type, except that booleans are any non-zero
// number.
template <class T>
T ConvertElement(std::string_view text, bool booleans) {
  if constexpr (std::is_same_v<T, uint8_t>) {
    if (booleans) return static_cast<uint8_t>(Strtoul32(text) != 0);
  }
  return ConvertText<T>(text);
}

// The first record named `name` (ignoring case) of a block read but not yet navigated.
const RecordEntry* FirstRecordNamed(const RecordBlock& block, std::string_view name) {
  for (const RecordEntry& record : block.records) {
    if (EqualsIgnoringCase(record.name, name)) return &record;
  }
  return nullptr;
}

// The named 32-bit read of a fresh block: `fallback` without the record, 0 without a value.
int32_t NamedInt32(const RecordBlock& block, std::string_view name, int32_t fallback) {
  const RecordEntry* record = FirstRecordNamed(block, name);
  if (!record) return fallback;
  if (record->valueCount == 0) return 0;
  return AsciiScalar<int32_t>(block, block.values[record->firstValue]);
}

std::string NamedText(const RecordBlock& block, std::string_view name) {
  const RecordEntry* record = FirstRecordNamed(block, name);
  if (!record || record->valueCount == 0) return {};
  return AsciiScalar<std::string>(block, block.values[record->firstValue]);
}

// The header extension's block, read from the whole top level: the first record must be named
// exactly "FBXHeaderExtension" and have a block. kNoNestedBlock otherwise.
uint64_t HeaderExtensionBlockOfTopLevel(std::span<const uint8_t> bytes) {
  RecordBlock top;
  ReadAsciiBlock(bytes, 0, top);
  const bool found = !top.records.empty() && top.records[0].name == "FBXHeaderExtension";
  return found ? top.records[0].nestedOffset : kNoNestedBlock;
}

// The same, reading only as far as the first top-level brace, which decides it unless a quoted
// span runs across that brace or the brace comes before any record.
uint64_t HeaderExtensionBlock(std::span<const uint8_t> bytes) {
  std::vector<char> text;
  std::vector<BraceMark> braces;
  CollectStatementText(bytes, 0, text, braces, true);
  if (braces.empty()) return kNoNestedBlock;  // the whole top level was read: no block at all
  // Quoted spans pair quotes from the start, so an even count before the brace closes them all.
  if (std::count(text.begin(), text.end(), '"') % 2 != 0) {
    return HeaderExtensionBlockOfTopLevel(bytes);
  }
  Tokenizer tokens = MakeTokenizer(text, braces);
  const Token first = NextToken(tokens);
  if (first.kind == TokenKind::Brace) return HeaderExtensionBlockOfTopLevel(bytes);
  if (first.kind != TokenKind::Name ||
      tokens.text.substr(first.begin, first.length) != "FBXHeaderExtension") {
    return kNoNestedBlock;
  }
  for (Token token = NextToken(tokens); token.kind != TokenKind::End; token = NextToken(tokens)) {
    if (token.kind == TokenKind::Name) return kNoNestedBlock;
    if (token.kind == TokenKind::Brace) return token.nested;
  }
  return kNoNestedBlock;
}

void ReadCreationTime(std::span<const uint8_t> bytes, const RecordBlock& extension,
                      FbxHeaderInfo& header) {
  const RecordEntry* stamp = FirstRecordNamed(extension, "CreationTimeStamp");
  if (!stamp || stamp->nestedOffset == kNoNestedBlock) return;
  RecordBlock block;
  ReadAsciiBlock(bytes, stamp->nestedOffset, block);
  if (NamedInt32(block, "Version", 0) <= 999) return;
  auto& time = header.creationTime;
  time.year = NamedInt32(block, "Year", 0);
  time.month = NamedInt32(block, "Month", 0);
  time.day = NamedInt32(block, "Day", 0);
  time.hour = NamedInt32(block, "Hour", 0);
  time.minute = NamedInt32(block, "Minute", 0);
  time.second = NamedInt32(block, "Second", 0);
  time.millisecond = NamedInt32(block, "Millisecond", 0);
}

}  // namespace

// ---- Recognition and opening ------------------------------------------------------------------

bool RecogniseAsciiFbx(std::span<const uint8_t> bytes, uint32_t& version) {
  // The first line as a 64-byte line buffer holds it, ending at a NUL as C text does.
  constexpr size_t kFirstLineBytes = 63;
  const size_t head = std::min(bytes.size(), kFirstLineBytes);
  std::string_view line(reinterpret_cast<const char*>(bytes.data()), head);
  const uint8_t* lineEnd = LineEnd(bytes.data(), bytes.data() + head);
  line = line.substr(0, static_cast<size_t>(lineEnd - bytes.data()) + 1);
  line = line.substr(0, line.find('\0'));

  FirstLine fields;
  const bool threeParts = ScanFirstLine(line, true, fields) == 9;
  if (!threeParts) {
    fields = FirstLine{};
    if (ScanFirstLine(line, false, fields) != 7) return false;
  }
  if (fields.mark != ';' || fields.separator1 != '.') return false;
  if (threeParts && fields.separator2 != '.') return false;
  if (!EqualsIgnoringCase(fields.project, "project") || !EqualsIgnoringCase(fields.file, "file")) {
    return false;
  }
  if (!threeParts && fields.word == "Filmbox" &&
      FilmboxVersion(fields.major, fields.minor, version)) {
    return true;
  }
  // The modulus keeps major * 1000 plus the rest within 32 bits.
  version =
      (fields.major % 4294966u) * 1000u + (fields.minor % 10u) * 100u + fields.revision % 100u;
  return true;
}

bool OpenAsciiContainer(FbxReader& reader, FbxError& error) {
  (void)error;  // nothing in ASCII text fails the open once the first line is recognised
  const std::span<const uint8_t> bytes = reader.state->bytes;
  reader.header = FbxHeaderInfo{};
  const uint64_t extensionBlock = HeaderExtensionBlock(bytes);
  if (extensionBlock != kNoNestedBlock) {
    RecordBlock extension;
    ReadAsciiBlock(bytes, extensionBlock, extension);
    FbxHeaderInfo& header = reader.header;
    header.headerVersion = NamedInt32(extension, "FBXHeaderVersion", 0);
    reader.version = static_cast<uint32_t>(NamedInt32(extension, "FBXVersion", 0));
    if (header.headerVersion > 1001) {
      ReadCreationTime(bytes, extension, header);
      header.creator = NamedText(extension, "Creator");
    }
  }
  reader.sections = {FbxSection{0, reader.version}};
  return true;
}

// ---- Blocks -----------------------------------------------------------------------------------

namespace {

// Between the plain tokens of a listed record's span there is nothing but these.
bool IsListSeparator(char c) {
  const uint8_t charClass = ClassOf(c);
  return charClass == kSpace || charClass == kLineBreak || charClass == kComma;
}

// Turns the last record, whose values are the last ones of the block, into a listed record: one
// stored value spanning the text from its first value to the end of `lastEnd`.
void ListValues(RecordBlock& block, RecordEntry& record, size_t lastEnd) {
  StoredValue& span = block.values[record.firstValue];
  span.length = static_cast<uint32_t>(lastEnd - span.offset);
  block.values.resize(record.firstValue + 1);
  record.listed = true;
  record.walkAt = 0;
}

// Undoes ListValues: one stored value per token of the span again.
void SeparateValues(RecordBlock& block, RecordEntry& record) {
  const StoredValue span = block.values[record.firstValue];
  block.values.resize(record.firstValue);
  uint32_t walkAt = 0;
  for (uint32_t i = 0; i < record.valueCount; ++i) {
    block.values.push_back(AsciiListedValue(block, span, walkAt));
  }
  record.listed = false;
}

// Takes the plain values that follow into the last record, which is listed, counting them rather
// than cutting each: every value before the last comma or line break ahead of anything that is
// not a plain value. Past that separator a colon may still make a name of the values before it,
// and quotes, entities, arrays and braces are the tokenizer's, which goes on from there.
void TakeListedValues(Tokenizer& t, RecordBlock& block, RecordEntry& record) {
  constexpr size_t kMaxValues = std::numeric_limits<uint32_t>::max();
  const std::string_view text = t.text;
  StoredValue& span = block.values[record.firstValue];
  const size_t boundary = t.nextBrace < t.braces.size() ? t.braces[t.nextBrace].at : text.size();
  const size_t limit = std::min<size_t>(boundary, span.offset + UINT32_MAX);  // 32-bit spans
  size_t taken = 0, takenUntil = t.pos, takenEnd = span.offset + span.length;
  size_t count = 0, tokenEnd = takenEnd;
  bool inToken = false;
  size_t at = t.pos;
  for (; at < limit; ++at) {
    const char c = text[at];
    const uint8_t charClass = ClassOf(c);
    if (charClass == kPlain) {
      if (!inToken) {
        if (c == '*' || record.valueCount + count >= kMaxValues - 1) break;
        inToken = true;
        ++count;
      }
      continue;
    }
    if (inToken) tokenEnd = at;
    inToken = false;
    if (charClass == kComma || charClass == kLineBreak) {
      taken = count;
      takenUntil = at + 1;
      takenEnd = tokenEnd;
    } else if (charClass != kSpace) {
      break;
    }
  }
  // A brace or the end of the text ends the last value as a separator would.
  if (at == boundary && at < span.offset + UINT32_MAX) {
    taken = count;
    takenUntil = at;
    takenEnd = inToken ? at : tokenEnd;
  }
  record.valueCount += static_cast<uint32_t>(taken);
  span.length = static_cast<uint32_t>(takenEnd - span.offset);
  t.pos = takenUntil;
}

}  // namespace

bool ReadAsciiBlock(std::span<const uint8_t> bytes, uint64_t offset, RecordBlock& block) {
  block = RecordBlock{};
  std::vector<BraceMark> braces;
  const bool complete = CollectStatementText(bytes, offset, block.text, braces);
  Tokenizer tokens = MakeTokenizer(block.text, braces);
  constexpr size_t kMaxEntries = std::numeric_limits<uint32_t>::max();
  bool haveRecord = false;
  // Whether the last record's values so far are plain tokens with no brace between them: only
  // such values can be cut again from one span of text.
  bool listable = false;
  auto startRecord = [&](std::string_view name) {
    RecordEntry record;
    record.name = name;
    record.firstValue = static_cast<uint32_t>(block.values.size());
    block.records.push_back(record);
    haveRecord = true;
    listable = true;
  };
  auto stopListing = [&](RecordEntry& record) {
    if (record.listed) SeparateValues(block, record);
    listable = false;
  };
  for (Token token = NextToken(tokens); token.kind != TokenKind::End; token = NextToken(tokens)) {
    // Indices are 32-bit; text that would overflow them ends the block there.
    if (block.records.size() >= kMaxEntries || block.values.size() >= kMaxEntries ||
        (haveRecord && block.records.back().valueCount >= kMaxEntries)) {
      break;
    }
    const std::string_view text = tokens.text.substr(token.begin, token.length);
    switch (token.kind) {
      case TokenKind::Name:
        startRecord(text);
        break;
      case TokenKind::Value: {
        if (!haveRecord) startRecord({});
        RecordEntry& record = block.records.back();
        const bool plain = !token.quoted && !token.ampersand && !text.empty() && text[0] != '*';
        const size_t end = token.begin + token.length;
        if (!plain) stopListing(record);
        if (record.listed) {
          if (end - block.values[record.firstValue].offset <= UINT32_MAX) {
            block.values[record.firstValue].length =
                static_cast<uint32_t>(end - block.values[record.firstValue].offset);
            ++record.valueCount;
            TakeListedValues(tokens, block, record);
            break;
          }
          stopListing(record);
        }
        StoredValue value;
        value.offset = token.begin;
        value.length = static_cast<uint32_t>(std::min<size_t>(token.length, UINT32_MAX));
        value.code = !text.empty() && text[0] == '*' ? 'a' : 'S';
        value.quoted = token.quoted;
        block.values.push_back(value);
        ++record.valueCount;
        if (listable && record.valueCount > kMaxSeparateValues &&
            end - block.values[record.firstValue].offset <= UINT32_MAX) {
          ListValues(block, record, end);
          TakeListedValues(tokens, block, record);
        }
        break;
      }
      case TokenKind::Brace:
        if (!haveRecord) break;  // a brace before any record opens nothing
        stopListing(block.records.back());
        // A record keeps its first nested block.
        if (block.records.back().nestedOffset == kNoNestedBlock) {
          block.records.back().nestedOffset = token.nested;
        }
        break;
      case TokenKind::End:
        break;
    }
  }
  GroupRecords(block);
  return complete;
}

namespace {

// Where the token at or after `walkAt` of a listed record's text starts; `walkAt` moves past it.
size_t CutListedToken(std::string_view text, uint32_t& walkAt) {
  size_t at = std::min<size_t>(walkAt, text.size());
  while (at < text.size() && IsListSeparator(text[at])) ++at;
  const size_t start = at;
  while (at < text.size() && !IsListSeparator(text[at])) ++at;
  walkAt = static_cast<uint32_t>(at);
  return start;
}

}  // namespace

StoredValue AsciiListedValue(const RecordBlock& block, const StoredValue& span, uint32_t& walkAt) {
  const size_t start = CutListedToken(StoredText(block, span), walkAt);
  StoredValue value;
  value.offset = span.offset + start;
  value.length = static_cast<uint32_t>(walkAt - start);
  return value;
}

template <class T>
void AsciiListedScalars(const RecordBlock& block, const StoredValue& span, uint32_t& walkAt,
                        uint32_t count, std::vector<T>& out) {
  const std::string_view text = StoredText(block, span);
  out.reserve(out.size() + count);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t start = CutListedToken(text, walkAt);
    // Listed tokens are plain: no entity to replace.
    out.push_back(ConvertText<T>(text.substr(start, walkAt - start)));
  }
}

template void AsciiListedScalars<int32_t>(const RecordBlock&, const StoredValue&, uint32_t&,
                                          uint32_t, std::vector<int32_t>&);
template void AsciiListedScalars<double>(const RecordBlock&, const StoredValue&, uint32_t&,
                                         uint32_t, std::vector<double>&);

// ---- Reads ------------------------------------------------------------------------------------

template <class T>
T AsciiScalar(const RecordBlock& block, const StoredValue& value) {
  std::string scratch;
  return ConvertText<T>(ValueText(StoredText(block, value), scratch));
}

template std::string AsciiScalar<std::string>(const RecordBlock&, const StoredValue&);
template std::vector<uint8_t> AsciiScalar<std::vector<uint8_t>>(const RecordBlock&,
                                                                const StoredValue&);
template char AsciiScalar<char>(const RecordBlock&, const StoredValue&);
template int8_t AsciiScalar<int8_t>(const RecordBlock&, const StoredValue&);
template uint8_t AsciiScalar<uint8_t>(const RecordBlock&, const StoredValue&);
template int16_t AsciiScalar<int16_t>(const RecordBlock&, const StoredValue&);
template uint16_t AsciiScalar<uint16_t>(const RecordBlock&, const StoredValue&);
template int32_t AsciiScalar<int32_t>(const RecordBlock&, const StoredValue&);
template uint32_t AsciiScalar<uint32_t>(const RecordBlock&, const StoredValue&);
template int64_t AsciiScalar<int64_t>(const RecordBlock&, const StoredValue&);
template uint64_t AsciiScalar<uint64_t>(const RecordBlock&, const StoredValue&);
template float AsciiScalar<float>(const RecordBlock&, const StoredValue&);
template double AsciiScalar<double>(const RecordBlock&, const StoredValue&);

int64_t AsciiTime(const RecordBlock& block, const StoredValue& value, uint32_t version) {
  // Files before 2001 wrote times as seconds; later ones as time units.
  constexpr uint32_t kFirstVersionWithTimeUnits = 2001;
  if (version >= kFirstVersionWithTimeUnits) return AsciiScalar<int64_t>(block, value);
  return SecondsToTime(AsciiScalar<double>(block, value));
}

template <class T>
std::vector<T> AsciiArray(std::span<const uint8_t> bytes, const RecordBlock& block,
                          const RecordEntry& record, const StoredValue& value, bool booleans,
                          std::string& problem) {
  std::string scratch;
  const std::string_view head = ValueText(StoredText(block, value), scratch);
  if (head.empty() || head[0] != '*' || record.nestedOffset == kNoNestedBlock) return {};
  const std::string declares = "declares " + std::string(head.substr(1)) + " values";
  const int64_t count = Strtoll(head.substr(1));
  if (count < 0) {
    problem = declares;
    return {};
  }
  // Every element takes a byte and all but the last a separator: a count that the rest of the
  // file cannot hold is refused before anything is allocated for it.
  const uint64_t rest = record.nestedOffset < bytes.size() ? bytes.size() - record.nestedOffset : 0;
  if (static_cast<uint64_t>(count) > (rest + 1) / 2) {
    problem = declares + ", more than the rest of the file can hold";
    return {};
  }

  std::vector<char> text;
  std::vector<BraceMark> braces;
  CollectStatementText(bytes, record.nestedOffset, text, braces);
  const size_t wanted = static_cast<size_t>(count);

  // Elements are converted as they are cut, straight into the result: exactly one record must
  // hold exactly `count` values. Past `count` they are only counted, for the warning.
  std::vector<T> elements;
  elements.reserve(std::min(wanted, (text.size() + 1) / 2));
  Tokenizer tokens = MakeTokenizer(text, braces);
  bool haveRecord = false;
  size_t held = 0;
  for (Token token = NextToken(tokens); token.kind != TokenKind::End; token = NextToken(tokens)) {
    if (token.kind == TokenKind::Name) {
      if (haveRecord) {
        problem = declares + ", but its values are not in one record";
        return {};
      }
      haveRecord = true;
    } else if (token.kind == TokenKind::Value) {
      haveRecord = true;  // a value before any name opens a record of its own
      if (held++ >= wanted) continue;
      const std::string_view raw = tokens.text.substr(token.begin, token.length);
      const bool plain = !token.quoted && !token.ampersand;
      elements.push_back(ConvertElement<T>(plain ? raw : ValueText(raw, scratch), booleans));
    }
  }
  if (held != wanted) {
    problem = declares + " but holds " + std::to_string(held);
    return {};
  }
  return elements;
}

template std::vector<uint8_t> AsciiArray<uint8_t>(std::span<const uint8_t>, const RecordBlock&,
                                                  const RecordEntry&, const StoredValue&, bool,
                                                  std::string&);
template std::vector<int16_t> AsciiArray<int16_t>(std::span<const uint8_t>, const RecordBlock&,
                                                  const RecordEntry&, const StoredValue&, bool,
                                                  std::string&);
template std::vector<int32_t> AsciiArray<int32_t>(std::span<const uint8_t>, const RecordBlock&,
                                                  const RecordEntry&, const StoredValue&, bool,
                                                  std::string&);
template std::vector<int64_t> AsciiArray<int64_t>(std::span<const uint8_t>, const RecordBlock&,
                                                  const RecordEntry&, const StoredValue&, bool,
                                                  std::string&);
template std::vector<float> AsciiArray<float>(std::span<const uint8_t>, const RecordBlock&,
                                                  const RecordEntry&, const StoredValue&, bool,
                                                  std::string&);
template std::vector<double> AsciiArray<double>(std::span<const uint8_t>, const RecordBlock&,
                                                  const RecordEntry&, const StoredValue&, bool,
                                                  std::string&);

}  // namespace fbxbake::detail
