/*
 * Writes Value trees as JSON text and parses JSON text back into them, repairing invalid UTF-8 in
 * both directions. Writing goes through AppendValue, which recurses over containers and passes
 * strings and keys to AppendJsonString. Parsing first cleans the text, then lets nlohmann's event
 * parser drive Builder, which assembles the tree on its own stack and keeps the error text.
 * Utf8SequenceLength is the one judge of valid UTF-8 for the writer, the repair and the check, so
 * the three agree.
 */
#include "codec/json.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/error.h"

namespace xfr::codec {
namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the byte there
// does not start one (overlong forms, surrogates and values past U+10FFFF are
// invalid, as in every strict decoder).
size_t Utf8SequenceLength(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  // Also checks the bounds, so a sequence cut off by the end of the text counts as invalid.
  auto cont = [&](size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  // C0 and C1 are left out because they could only encode values below 0x80 in overlong form. They
  // fall through to 0, as do stray continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b0 == 0xE0 && b1 < 0xA0) return 0;   // overlong
    if (b0 == 0xED && b1 >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b0 == 0xF0 && b1 < 0x90) return 0;  // overlong
    if (b0 == 0xF4 && b1 >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

constexpr char kHex[] = "0123456789abcdef";

// The depth is the level of v itself: its elements are indented one level deeper and its closing
// bracket returns to depth. With a two-space indent, the 1 in {"a":[1]} stands at depth 2, after
// four spaces.
void AppendValue(std::string& out, const Value& v, const JsonStyle& st, int depth) {
  const bool pretty = !st.indent.empty();
  switch (v.kind()) {
    case Value::Kind::Null: out += "null"; break;
    case Value::Kind::Bool: out += v.AsBool() ? "true" : "false"; break;
    case Value::Kind::Number: out += v.NumberLiteral(); break;
    case Value::Kind::String: AppendJsonString(out, v.AsString(), st.escape_html, st.escape_ampersand); break;
    case Value::Kind::Array: {
      const auto& a = v.AsArray();
      // Empty containers stay on one line even in indented output.
      if (a.empty()) { out += "[]"; break; }
      out.push_back('[');
      for (size_t i = 0; i < a.size(); ++i) {
        if (i) out.push_back(',');
        if (pretty) AppendNewLine(out, st, depth + 1);
        AppendValue(out, a[i], st, depth + 1);
      }
      if (pretty) AppendNewLine(out, st, depth);
      out.push_back(']');
      break;
    }
    case Value::Kind::Object: {
      const auto& o = v.AsObject();
      if (o.empty()) { out += "{}"; break; }
      out.push_back('{');
      for (size_t i = 0; i < o.size(); ++i) {
        if (i) out.push_back(',');
        if (pretty) AppendNewLine(out, st, depth + 1);
        AppendJsonString(out, o[i].key, st.escape_html, st.escape_ampersand);
        out += pretty ? ": " : ":";
        AppendValue(out, o[i].value, st, depth + 1);
      }
      if (pretty) AppendNewLine(out, st, depth);
      out.push_back('}');
      break;
    }
  }
}

// Builds a Value from the parser's events with an explicit stack, so hostile
// nesting costs heap, not call depth.
class Builder : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return Put(Value()); }
  bool boolean(bool b) override { return Put(Value(b)); }
  bool number_integer(number_integer_t n) override { return Put(Value::Number(std::to_string(n))); }
  bool number_unsigned(number_unsigned_t n) override { return Put(Value::Number(std::to_string(n))); }
  // Takes the source text rather than the double, so 1.50 keeps its trailing zero. The library
  // also reports integers too wide for 64 bits here, and their digits survive.
  bool number_float(number_float_t, const string_t& s) override { return Put(Value::Number(s)); }
  bool string(string_t& s) override { return Put(Value(std::move(s))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return Open(Value::MakeObject()); }
  bool key(string_t& k) override {
    // The key waits here until its value is complete. In {"a":{"b":1}} the list grows to a, b; the
    // 1 takes b, and closing the inner object takes a.
    keys_.push_back(std::move(k));
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(Value::MakeArray()); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // Returning false ends the parse, and ParseJson then reads the stored text.
    error_ = ex.what();
    return false;
  }

  // Empties the builder's result, so it is to be called once, after a successful parse.
  Value Take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  bool Put(Value v) {
    if (stack_.empty()) {
      // With no container open, the value is the whole document: a top-level scalar or the
      // outermost container just closed.
      root_ = std::move(v);
      return true;
    }
    Value& top = stack_.back();
    if (top.IsArray()) {
      top.Push(std::move(v));
    } else {
      top.Add(std::move(keys_.back()), std::move(v));
      keys_.pop_back();
    }
    return true;
  }
  bool Open(Value v) {
    // The stack holds the containers still open, so exactly kMaxJsonDepth levels are accepted and
    // the next one stops the parse.
    if (static_cast<int>(stack_.size()) >= kMaxJsonDepth) {
      error_ = "exceeded max depth";
      return false;
    }
    stack_.push_back(std::move(v));
    return true;
  }
  bool Close() {
    // A container joins its parent only when finished. It has to leave the stack before Put, which
    // would otherwise add it to itself instead of the level below.
    Value done = std::move(stack_.back());
    stack_.pop_back();
    return Put(std::move(done));
  }

  std::vector<Value> stack_;
  std::vector<std::string> keys_;
  Value root_;
  std::string error_;
};

}  // namespace

void AppendNewLine(std::string& out, const JsonStyle& style, int depth) {
  // Sized once and filled in place: appending the indent `depth` times made
  // an out-of-line call for each.
  const size_t n = style.indent.size();
  size_t at = out.size();
  // One byte for the line break plus the indents: a two-byte indent at depth 3 adds seven. A
  // negative depth counts as 0, since converting it to size_t would ask for a huge size.
  out.resize(at + 1 + n * static_cast<size_t>(depth > 0 ? depth : 0));
  out[at++] = '\n';
  for (int i = 0; i < depth; ++i, at += n) std::memcpy(out.data() + at, style.indent.data(), n);
}

void AppendJsonString(std::string& out, std::string_view s, bool escape_html) {
  // One flag governs the angle brackets and the ampersand alike.
  AppendJsonString(out, s, escape_html, escape_html);
}

namespace {

// What a byte needs in a JSON string: kAlways an escape, kHtml and kAmp an
// escape when asked for, kHigh a look at its UTF-8 sequence; 0 nothing.
enum : uint8_t { kAlways = 1, kHtml = 2, kAmp = 4, kHigh = 8 };
constexpr std::array<uint8_t, 256> MakeJsonClasses() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    uint8_t v = 0;
    // The four conditions never overlap, so the order of the tests does not matter. Byte 0x7F
    // matches none and is written unchanged.
    if (c < 0x20 || c == '"' || c == '\\') v = kAlways;
    if (c == '<' || c == '>') v = kHtml;
    if (c == '&') v = kAmp;
    if (c >= 0x80) v = kHigh;
    t[static_cast<size_t>(c)] = v;
  }
  return t;
}
constexpr std::array<uint8_t, 256> kJsonClasses = MakeJsonClasses();

}  // namespace

void AppendJsonString(std::string& out, std::string_view s, bool escape_html,
                      bool escape_ampersand) {
  // Classes left out of the mask do not end a run: with escape_html off, '<' is copied along with
  // its neighbours.
  const uint8_t stop = kAlways | kHigh | (escape_html ? kHtml : 0) | (escape_ampersand ? kAmp : 0);
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    // The bytes written as they are, in one piece.
    size_t j = i;
    while (j < s.size() && !(kJsonClasses[static_cast<unsigned char>(s[j])] & stop)) ++j;
    out.append(s.data() + i, j - i);
    i = j;
    if (i == s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default: {
          const char hex[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          out.append(hex, sizeof hex);
        }
      }
      ++i;
      continue;
    }
    const size_t n = Utf8SequenceLength(s, i);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    // U+2028 and U+2029 (E2 80 A8 / E2 80 A9) break JavaScript string literals.
    if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
      // The mask 0xFE ignores the lowest bit, so A8 and A9 both arrive here and are told apart
      // now. The escape is written whatever the two flags say.
      out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  out.push_back('"');
}

std::string ToValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const size_t n = Utf8SequenceLength(s, i);
    if (n == 0) {
      // These three bytes are U+FFFD itself, one for each rejected byte. A truncated E2 82
      // therefore becomes two of them, and the output can outgrow the reserved size.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

// True exactly when ToValidUtf8 would return the text unchanged, which lets ReadString skip the
// rebuild. Empty text is valid.
bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t n = Utf8SequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Continues text already in out. The first line gets no indent; depth affects only the lines after
// it.
void AppendJson(std::string& out, const Value& v, const JsonStyle& style, int depth) {
  AppendValue(out, v, style, depth);
}

std::string WriteJson(const Value& v) { return WriteJson(v, JsonStyle{}); }

std::string WriteJson(const Value& v, const JsonStyle& style) {
  std::string out;
  AppendValue(out, v, style, 0);
  return out;
}

std::string WriteJsonIndent(const Value& v, std::string_view indent) {
  // An empty indent gives compact output, because AppendValue decides by the indent alone.
  return WriteJson(v, JsonStyle{std::string(indent), true});
}

Value ParseJson(std::string_view text) {
  // The library rejects malformed UTF-8, so the repair has to come before parsing.
  const std::string clean = ToValidUtf8(text);
  Builder b;
  // The last two arguments make anything but blanks after the value an error and disallow
  // comments.
  const bool ok = nlohmann::json::sax_parse(clean, &b, nlohmann::json::input_format_t::json, true, false);
  if (!ok) {
    // A callback can stop the parse without leaving a text, hence the fallback.
    std::string msg = b.error().empty() ? std::string("invalid JSON") : b.error();
    // Drop the library's "[json.exception.parse_error.101] " prefix.
    if (auto pos = msg.find("] "); msg.rfind("[json.exception", 0) == 0 && pos != std::string::npos)
      msg = msg.substr(pos + 2);
    // The library quotes what it last read; the text may be a file full of
    // secrets, so keep the position and the expectation but never the excerpt.
    if (auto at = msg.find("; last read:"); at != std::string::npos) {
      // A message "X; last read: 'q'; expected Y" becomes "X; expected Y"; without an expectation
      // only X remains.
      auto expected = msg.find("; expected ", at);
      msg = msg.substr(0, at) + (expected == std::string::npos ? "" : msg.substr(expected));
    }
    throw Error(msg);
  }
  return b.Take();
}

}  // namespace xfr::codec
