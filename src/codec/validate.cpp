/*
 * Tests one present value against one rule and reports a violation by throwing. Limits arrive as
 * text and are parsed during the check, so a malformed one throws as well when it is read.
 * Failures go through Fail, which never returns; the parsers rely on that to stop at the first bad
 * character.
 */
#include "codec/validate.h"

#include <re2/re2.h>

#include <charconv>
#include <cstdio>
#include <string>

namespace xfr::codec::validate_detail {
namespace {

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    if (ch == '"' || ch == '\\') out.push_back('\\');
    out.push_back(ch);
  }
  return out + "\"";
}

// A whole decimal int, as rule limits are written.
int64_t ParseLimitInt(std::string_view s) {
  std::string_view t = s;
  const bool neg = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
  if (t.empty()) Fail("parsing " + Quote(s) + ": invalid syntax");
  uint64_t n = 0;
  // A negative number may reach one further, to the magnitude of INT64_MIN.
  const uint64_t limit = uint64_t{INT64_MAX} + (neg ? 1 : 0);
  for (char ch : t) {
    if (ch < '0' || ch > '9') Fail("parsing " + Quote(s) + ": invalid syntax");
    const auto d = static_cast<uint64_t>(ch - '0');
    // Tested before multiplying so that n cannot wrap. For a positive number and d = 8,
    // (9223372036854775807 - 8) / 10 is 922337203685477579, so n = 922337203685477580 is refused.
    if (n > (limit - d) / 10) Fail("parsing " + Quote(s) + ": value out of range");
    n = n * 10 + d;
  }
  // Negating while still unsigned avoids signed overflow for INT64_MIN.
  return neg ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
}

// A decimal floating-point number, as rule limits are written.
double ParseFloat(std::string_view s) {
  std::string_view body = s;
  // std::from_chars does not accept a leading plus sign, so it is dropped first.
  if (!body.empty() && body[0] == '+') body.remove_prefix(1);
  double d = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
  // The parse must consume the whole text: "5x" yields 5 but stops early and is refused.
  if (body.empty() || ec == std::errc::invalid_argument || end != body.data() + body.size() ||
      (!body.empty() && (body[0] == '+')))
    Fail("parsing " + Quote(s) + ": invalid syntax");
  if (ec == std::errc::result_out_of_range) Fail("parsing " + Quote(s) + ": value out of range");
  return d;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter counts
// once and length limits apply to characters, not bytes.
size_t CodePoints(std::string_view s) {
  size_t n = 0;
  for (unsigned char ch : s)
    if ((ch & 0xC0) != 0x80) ++n;
  return n;
}

std::string Format(const char* fmt, std::string_view field, double a, double b) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, std::string(field).c_str(), a, b);
  return buf;
}

std::string FormatInt(const char* fmt, std::string_view field, int64_t a, int64_t b) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, std::string(field).c_str(), static_cast<long long>(a), static_cast<long long>(b));
  return buf;
}

}  // namespace

void Fail(std::string text) { throw Error(std::move(text)); }

void CheckString(std::string_view field, std::string_view rule, std::string_view limit, const std::string& s) {
  if (rule == "pattern") {
    if (s.empty()) return;
    const RE2 re("^" + std::string(limit) + "$", RE2::Quiet);
    if (!re.ok()) Fail(std::string(limit) + " is not a valid pattern: " + re.error());
    if (!RE2::FullMatch(s, re)) Fail(s + " is not matched " + std::string(limit));
  } else if (rule == "maxLength") {
    // An empty string passes "pattern" and "maxLength", but "minLength" does measure it: with a
    // limit of 1 it fails.
    if (s.empty()) return;
    const int64_t max = ParseLimitInt(limit);
    const auto len = static_cast<int64_t>(CodePoints(s));
    if (len > max) Fail(FormatInt("The length of %s is %lld which is more than %lld", field, len, max));
  } else if (rule == "minLength") {
    const int64_t min = ParseLimitInt(limit);
    const auto len = static_cast<int64_t>(CodePoints(s));
    if (len < min) Fail(FormatInt("The length of %s is %lld which is less than %lld", field, len, min));
  }
}

void CheckNumber(std::string_view field, std::string_view rule, std::string_view limit, const std::string& json_text) {
  // Both sides are compared as doubles, so integers beyond 2^53 may be rounded first. A string
  // field's value comes in quotes and is therefore refused as invalid syntax.
  const double v = ParseFloat(json_text);
  const double l = ParseFloat(limit);
  if (rule == "maximum" && v > l) Fail(Format("The size of %s is %f which is greater than %f", field, v, l));
  if (rule == "minimum" && v < l) Fail(Format("The size of %s is %f which is less than %f", field, v, l));
}

void CheckItems(std::string_view field, std::string_view rule, std::string_view limit, size_t count) {
  const int64_t n = ParseLimitInt(limit);
  const auto len = static_cast<int64_t>(count);
  if (rule == "maxItems" && len > n) Fail(FormatInt("The length of %s is %lld which is more than %lld", field, len, n));
  if (rule == "minItems" && len < n) Fail(FormatInt("The length of %s is %lld which is less than %lld", field, len, n));
}

}  // namespace xfr::codec::validate_detail
