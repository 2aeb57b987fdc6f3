#pragma once
// The program's one JSON writer and its JSON text reader.
//
// The writer reproduces the layout that scripts already parse: members in the
// order the value holds them, two-space (or any) indentation with ": " between
// key and value, "{}" and "[]" for empty containers, "<" ">" "&" escaped as
// \u003c \u003e \u0026 unless HTML escaping is switched off, U+2028/U+2029
// escaped, and every byte of invalid UTF-8 written as \ufffd.
#include <string>
#include <string_view>

#include "codec/value.h"

namespace xfr::codec {

struct JsonStyle {
  std::string indent;       // empty: compact, no white space at all
  bool escape_html = true;  // write < > & as \u003c \u003e \u0026
  // With escape_html: whether "&" is escaped too (the success envelope keeps
  // it as it is, "<" and ">" escaped).
  bool escape_ampersand = escape_html;
};

// Compact text, HTML-escaped (what error tags and dictionaries use).
std::string WriteJson(const Value& v);
std::string WriteJson(const Value& v, const JsonStyle& style);
// Appends the text of v as it is written nested `depth` levels deep in a
// larger value.
void AppendJson(std::string& out, const Value& v, const JsonStyle& style, int depth);
// Pretty text with the given indentation, HTML-escaped, no final line feed.
std::string WriteJsonIndent(const Value& v, std::string_view indent);

// Appends a line feed and the style's indent `depth` times (pretty text).
void AppendNewLine(std::string& out, const JsonStyle& style, int depth);

// Appends the quoted, escaped form of s.
void AppendJsonString(std::string& out, std::string_view s, bool escape_html = true);
void AppendJsonString(std::string& out, std::string_view s, bool escape_html,
                      bool escape_ampersand);

// Replaces every byte that is not part of a valid UTF-8 sequence by U+FFFD.
std::string ToValidUtf8(std::string_view s);
bool IsValidUtf8(std::string_view s);

// Reads JSON text into a Value. Numbers keep their literal digits. Invalid UTF-8
// inside strings becomes U+FFFD. Throws xfr::Error on malformed text, trailing
// data or nesting deeper than kMaxJsonDepth.
inline constexpr int kMaxJsonDepth = 10000;
Value ParseJson(std::string_view text);

}  // namespace xfr::codec
