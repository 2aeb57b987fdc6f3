#include "cli/batch_line.h"

#include <utility>

#include "codec/json.h"
#include "codec/value.h"
#include "core/error.h"

namespace xfr::cli {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Characters in the first `bytes` bytes of valid UTF-8 text: the bytes that
// do not continue a sequence.
size_t CharactersIn(std::string_view utf8, size_t bytes) {
  size_t n = 0;
  for (size_t i = 0; i < bytes && i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// The column of the character at byte `pos`, which starts a character. Each
// invalid byte becomes one U+FFFD, as the JSON reader sees it, so that both
// kinds of line count columns alike.
size_t Column(std::string_view line, size_t pos) {
  const std::string clean = codec::ToValidUtf8(line.substr(0, pos));
  return CharactersIn(clean, clean.size()) + 1;
}

BatchLine Bad(std::string error) {
  BatchLine r;
  r.kind = BatchLine::Kind::kBad;
  r.error = std::move(error);
  return r;
}

BatchLine Unbalanced(std::string_view line, size_t open, std::string_view which) {
  return Bad("unbalanced " + std::string(which) + " quote opened at column " +
             std::to_string(Column(line, open)));
}

// The JSON reader counts bytes of the text it read, where each invalid byte
// had become three; its column is given again in characters.
std::string ReasonInCharacters(std::string reason, std::string_view line) {
  static constexpr std::string_view kAt = "at line 1, column ";
  const size_t at = reason.find(kAt);
  if (at == std::string::npos) return reason;
  const size_t digits = at + kAt.size();
  size_t end = digits;
  size_t bytes = 0;
  while (end < reason.size() && reason[end] >= '0' && reason[end] <= '9' && end - digits < 9) {
    bytes = bytes * 10 + static_cast<size_t>(reason[end] - '0');
    ++end;
  }
  if (end == digits) return reason;
  const std::string clean = codec::ToValidUtf8(line);
  reason.replace(digits, end - digits, std::to_string(CharactersIn(clean, bytes)));
  return reason;
}

const char* KindName(const codec::Value& v) {
  switch (v.kind()) {
    case codec::Value::Kind::Null: return "null";
    case codec::Value::Kind::Bool: return "a boolean";
    case codec::Value::Kind::Number: return "a number";
    case codec::Value::Kind::String: return "a string";
    case codec::Value::Kind::Array: return "an array";
    case codec::Value::Kind::Object: return "an object";
  }
  return "not a string";
}

BatchLine ReadJsonArray(std::string_view line) {
  codec::Value v;
  try {
    // The reader takes the blanks before and after the array as white space
    // and refuses anything else after it.
    v = codec::ParseJson(line);
  } catch (const Error& e) {
    return Bad("not a JSON array of strings: " + ReasonInCharacters(e.Text(), line));
  }
  if (!v.IsArray()) return Bad("not a JSON array of strings");
  auto& elements = v.AsArray();
  if (elements.empty()) return Bad("the JSON array names no command");
  BatchLine r;
  r.kind = BatchLine::Kind::kCommand;
  for (size_t i = 0; i < elements.size(); ++i) {
    const std::string element = "element " + std::to_string(i + 1) + " of the JSON array";
    if (!elements[i].IsString()) {
      return Bad(element + " is not a string: it is " + KindName(elements[i]));
    }
    // "\u0000" is a NUL the line itself could not hold: an argument cut short
    // where it meets the system (a file name) would name something else.
    if (elements[i].AsString().find('\0') != std::string::npos) {
      return Bad(element + " holds a NUL character");
    }
    r.args.push_back(std::move(elements[i].AsString()));
  }
  return r;
}

BatchLine ReadWords(std::string_view line) {
  BatchLine r;
  r.kind = BatchLine::Kind::kCommand;
  std::string word;
  bool in_word = false;  // a word has begun, perhaps an empty one ('' or "")
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (IsBlank(c)) {
      if (in_word) r.args.push_back(std::move(word));
      word.clear();
      in_word = false;
      ++i;
    } else if (c == '#' && !in_word) {
      break;
    } else if (c == '\'') {
      const size_t close = line.find('\'', i + 1);
      if (close == std::string_view::npos) return Unbalanced(line, i, "single");
      word.append(line.substr(i + 1, close - i - 1));
      in_word = true;
      i = close + 1;
    } else if (c == '"') {
      const size_t open = i++;
      for (;;) {
        if (i == line.size()) return Unbalanced(line, open, "double");
        const char d = line[i];
        if (d == '"') break;
        if (d == '\\' && i + 1 < line.size()) {
          const char next = line[i + 1];
          if (next == '"' || next == '\\' || next == '$' || next == '`') {
            word.push_back(next);
            i += 2;
            continue;
          }
        }
        word.push_back(d);
        ++i;
      }
      in_word = true;
      ++i;
    } else if (c == '\\') {
      if (i + 1 == line.size()) {
        return Bad("a lone backslash ends the line at column " + std::to_string(Column(line, i)));
      }
      word.push_back(line[i + 1]);
      in_word = true;
      i += 2;
    } else {
      word.push_back(c);
      in_word = true;
      ++i;
    }
  }
  if (in_word) r.args.push_back(std::move(word));
  return r;
}

}  // namespace

BatchLine ReadBatchLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > kMaxBatchLineBytes) return Bad("the line is longer than 1 MiB");
  if (const size_t nul = line.find('\0'); nul != std::string_view::npos) {
    return Bad("the line holds a NUL byte at column " + std::to_string(Column(line, nul)));
  }
  size_t first = 0;
  while (first < line.size() && IsBlank(line[first])) ++first;
  if (first == line.size() || line[first] == '#') return BatchLine{};
  if (line[first] == '[') return ReadJsonArray(line);
  return ReadWords(line);
}

}  // namespace xfr::cli
