/*
 * Reads single JSON-shaped values into strings, booleans and integers, and words the errors for
 * values that do not fit. The header's templates walk records, vectors and maps and call in here
 * for the scalars. One DecodeCtx travels through a whole reading and carries the mode, the key
 * path and the first strict error. In lenient mode a misfit leaves at once as an exception through
 * Fail. In strict mode TypeMismatch stores the text, the target keeps its value, and ThrowSaved
 * raises the text after the last member.
 */
#include "codec/convert.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "codec/json.h"
#include "core/strings.h"

namespace xfr::codec {
namespace detail {
namespace {

const char* KindWord(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return "bool";
    case Value::Kind::Number: return "number";
    case Value::Kind::String: return "string";
    case Value::Kind::Array: return "array";
    case Value::Kind::Object: return "object";
  }
  return "value";
}

// The first byte the JSON text of v would start with.
char FirstByte(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return 'n';
    case Value::Kind::Bool: return v.AsBool() ? 't' : 'f';
    // A negative number yields its minus sign here; an empty literal counts as 0.
    case Value::Kind::Number: return v.NumberLiteral().empty() ? '0' : v.NumberLiteral()[0];
    case Value::Kind::String: return '"';
    case Value::Kind::Array: return '[';
    case Value::Kind::Object: return '{';
  }
  return '?';
}

[[noreturn]] void Fail(const DecodeCtx& c, std::string_view op, std::string_view msg) {
  std::string text(op);
  text += ": ";
  text += msg;
  if (c.depth > 0) {
    text += ", error found in field ";
    // Levels past kMaxPath are counted in depth but their keys are not stored, so the loop must
    // stop at the end of the array.
    for (size_t i = 0; i < std::min(c.depth, DecodeCtx::kMaxPath); ++i) {
      if (i) text += '.';
      text += c.path[i];
    }
  }
  throw Error(std::move(text));
}

bool IsSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

// Reads a decimal integer the way the lenient reader's integer routines do:
// leading blanks skipped, an optional minus, digits up to the first non-digit.
int64_t ReadIntegerText(std::string_view s, IntKind kind, const DecodeCtx& c) {
  const bool is32 = kind == IntKind::Int32;
  const char* uop = is32 ? "readUint32" : "readUint64";
  size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  const bool neg = i < s.size() && s[i] == '-';
  if (neg) ++i;
  if (i >= s.size() || s[i] < '0' || s[i] > '9') Fail(c, uop, "unexpected character");
  // Digits are first checked against the unsigned range, then against the signed one, and the
  // error names differ. For Int32, "5000000000" fails in the loop as readUint32, while
  // "3000000000" fits 4294967295 and fails afterwards as ReadInt32.
  const uint64_t limit = is32 ? UINT32_MAX : UINT64_MAX;
  uint64_t val = 0;
  // A leading zero is a complete number, so "007" reads as 0 and the rest is ignored.
  if (s[i] != '0') {
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      const auto d = static_cast<uint64_t>(s[i] - '0');
      // Same as val * 10 + d > limit, but arranged so that the test cannot wrap around.
      if (val > (limit - d) / 10) Fail(c, uop, "overflow");
      val = val * 10 + d;
    }
  }
  const uint64_t max = is32 ? uint64_t{INT32_MAX} : uint64_t{INT64_MAX};
  if (val > max + (neg ? 1 : 0))
    Fail(c, is32 ? "ReadInt32" : "ReadInt64", "overflow: " + std::string(neg ? "-" : "") + std::to_string(val));
  // The lowest value has no positive counterpart: for "-9223372036854775808" val is max + 1, which
  // would not fit int64_t before the negation.
  if (neg) return val == max + 1 ? (is32 ? INT32_MIN : INT64_MIN) : -static_cast<int64_t>(val);
  return static_cast<int64_t>(val);
}

// Reads a floating-point number from the start of s (blanks skipped).
double ReadFloatText(std::string_view s, const DecodeCtx& c) {
  size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  // strchr also finds the terminating zero of its list, so a NUL byte in s has to be excluded
  // separately.
  size_t j = i;
  while (j < s.size() && (std::strchr("0123456789.eE+-", s[j]) != nullptr && s[j] != '\0')) ++j;
  const std::string_view num = s.substr(i, j - i);
  if (num.empty()) Fail(c, "readFloat64", "unexpected character");
  double d = 0;
  const auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), d);
  if (ec == std::errc::result_out_of_range)
    Fail(c, "readFloat64", "parsing \"" + std::string(num) + "\": value out of range");
  // The whole run must be consumed: "1.2.3" is collected in full, but parsing stops at the second
  // point and the text is rejected.
  if (ec != std::errc() || end != num.data() + num.size() || num[0] == '+')
    Fail(c, "readFloat64", "parsing \"" + std::string(num) + "\": invalid syntax");
  return d;
}

int64_t LenientIntegerText(std::string_view s, IntKind kind, const DecodeCtx& c) {
  // Only a decimal point selects the floating-point route, which truncates toward zero: "3.9"
  // gives 3 and "-3.9" gives -3. Without a point the digits are read exactly, so large int64
  // values lose no precision.
  if (s.find('.') == std::string_view::npos) return ReadIntegerText(s, kind, c);
  const double d = ReadFloatText(s, c);
  const bool is32 = kind == IntKind::Int32;
  // 2^63 itself is out of range: truncating it would wrap to the lowest int64.
  const bool out = is32 ? (d < -2147483648.0 || d > 2147483647.0)
                        : (d < -9223372036854775808.0 || d >= 9223372036854775808.0);
  if (out) Fail(c, is32 ? "fuzzy decode int32" : "fuzzy decode int64", "exceed range");
  return static_cast<int64_t>(d);
}

}  // namespace

std::string DecodeCtx::Where() const {
  if (depth == 0) return "";
  // The record is the innermost one being read, since DecodeRecord replaces it on entry and
  // restores it on return, while the path runs from the top.
  std::string s(record);
  for (size_t i = 0; i < std::min(depth, kMaxPath); ++i) {
    s += '.';
    s += path[i];
  }
  return s;
}

void DecodeCtx::TypeMismatch(std::string_view what, const std::string& type) {
  // Later mismatches are dropped. The text is built right away because the path changes as soon as
  // reading moves on.
  if (saved_error) return;
  std::string text = "json: cannot unmarshal ";
  text += what;
  if (depth == 0) {
    text += " into value of type ";
  } else {
    text += " into field ";
    text += Where();
    text += " of type ";
  }
  text += type;
  saved_error = std::move(text);
}

void ReadString(std::string& out, Value& v, DecodeCtx& c) {
  if (!c.lenient) {
    // A strict null leaves the string as it was. With steal on, the source string is moved from
    // and must not be read again.
    if (v.IsString()) out = c.steal ? std::move(v.AsString()) : v.AsString();
    else if (!v.IsNull()) c.TypeMismatch(KindWord(v), "string");
    return;
  }
  switch (v.kind()) {
    case Value::Kind::String:
      if (!IsValidUtf8(v.AsString())) out = ToValidUtf8(v.AsString());
      else if (c.steal) out = std::move(v.AsString());
      else out = v.AsString();
      return;
    case Value::Kind::Number: out = v.NumberLiteral(); return;
    // Null gets here for plain members, vector elements and map values; DecodeMember resets an
    // optional before calling.
    case Value::Kind::Null: out.clear(); return;
    case Value::Kind::Bool: out = v.AsBool() ? "true" : "false"; return;
    default: Fail(c, "fuzzyStringDecoder", "not number or string or bool");
  }
}

void ReadBool(bool& out, const Value& v, DecodeCtx& c) {
  if (!c.lenient) {
    if (v.IsBool()) out = v.AsBool();
    else if (!v.IsNull()) c.TypeMismatch(KindWord(v), "bool");
    return;
  }
  switch (v.kind()) {
    case Value::Kind::String: {
      const std::string s = ToLowerAscii(ToValidUtf8(v.AsString()));
      // Case was folded above, so "TRUE" is true. Empty text means false, and other words such as
      // "yes" are errors.
      if (s == "true") out = true;
      else if (s == "false" || s.empty()) out = false;
      else Fail(c, "fuzzyBoolDecoder", "unsupported bool value: " + s);
      return;
    }
    case Value::Kind::Number: {
      const auto n = ParseInt64(v.NumberLiteral());
      // Only integer literals count: 2 is true and 0 is false, while 1.5 is refused. The parse
      // result is tested first, so the literal is indexed only after it parsed.
      if (!n || v.NumberLiteral()[0] == '+') Fail(c, "fuzzyBoolDecoder", "get value from json.number failed");
      out = *n != 0;
      return;
    }
    case Value::Kind::Null: out = false; return;
    case Value::Kind::Bool: out = v.AsBool(); return;
    default: Fail(c, "fuzzyBoolDecoder", "not number or string or nil");
  }
}

void ReadInt(int64_t& out, const Value& v, IntKind kind, DecodeCtx& c) {
  const bool is32 = kind == IntKind::Int32;
  if (!c.lenient) {
    if (v.IsNumber()) {
      const auto n = ParseInt64(v.NumberLiteral());
      // DecodeMember narrows the result to int32_t without a check of its own, so a number such as
      // 3000000000 has to be stopped here.
      if (!n || (is32 && (*n < INT32_MIN || *n > INT32_MAX)))
        c.TypeMismatch("number " + v.NumberLiteral(), is32 ? "int32" : "int64");
      else out = *n;
    } else if (!v.IsNull()) {
      c.TypeMismatch(KindWord(v), is32 ? "int32" : "int64");
    }
    return;
  }
  switch (v.kind()) {
    case Value::Kind::String: {
      const std::string& s = v.AsString();
      out = s.empty() ? 0 : LenientIntegerText(s, kind, c);
      return;
    }
    case Value::Kind::Number: out = LenientIntegerText(v.NumberLiteral(), kind, c); return;
    case Value::Kind::Null: out = 0; return;
    case Value::Kind::Bool: out = v.AsBool() ? 1 : 0; return;
    default: Fail(c, "fuzzyIntegerDecoder", "not number or string");
  }
}

// Returns in strict mode, leaving the member untouched so that its siblings are still read; throws
// in lenient mode.
void ShapeMismatch(const Value& v, char expected, const std::string& type, DecodeCtx& c) {
  if (!c.lenient) {
    c.TypeMismatch(KindWord(v), type);
    return;
  }
  std::string msg = "expect ";
  msg += expected;
  msg += " or n, but found ";
  msg += FirstByte(v);
  Fail(c, expected == '[' ? "readArray" : "readObject", msg);
}

int FindKey(const std::string_view* keys, size_t n, std::string_view key, size_t hint, bool fold) {
  if (n == 0) return -1;
  // DecodeRecord passes the index after its last match, so keys in declaration order match on the
  // first comparison. The modulo wraps the search: with three fields and hint 3 it starts at 0.
  for (size_t k = 0; k < n; ++k) {
    const size_t i = (hint + k) % n;
    if (keys[i] == key) return static_cast<int>(i);
  }
  // Folding waits until every exact comparison has failed, so with fields "Name" and "name" the
  // key "name" picks the second.
  if (fold)
    for (size_t i = 0; i < n; ++i)
      if (EqualFold(keys[i], key)) return static_cast<int>(i);
  return -1;
}

// Called after the whole object was read, so the output already holds the members that did fit.
void ThrowSaved(std::string text) { throw Error(std::move(text)); }

}  // namespace detail

// ParseJson repairs invalid UTF-8 first, so strings read from text reach the strict ReadString
// already valid.
Value ParseConfigJson(std::string_view text) { return ParseJson(text); }

}  // namespace xfr::codec
