/*
 * Turns command options into flags whose starting value means "not given" and settles them against
 * the configuration file's values afterwards. The Register functions make an option present and
 * bind the value inside it to the command's flag set, so they run before parsing; the Checkout
 * functions look for a starting value that survived and so run after it. The remaining helpers
 * split, deduplicate and convert option text.
 */
#include "cli/flag_helpers.h"

#include <set>

#include "cli/envelope.h"
#include "core/strings.h"

namespace xfr::cli {

const std::map<std::string, std::string>& EmptyBody() {
  static const std::map<std::string, std::string> empty;
  return empty;
}

namespace {

std::string Usage(const std::string& name, std::string_view usage) {
  return usage.empty() ? name : std::string(usage);
}

}  // namespace

// The flag keeps the address of the string inside the optional. Resetting or moving the option
// before parsing would leave the flag writing to a destroyed value.
void RegisterStringVarPlus(Command& cmd, const std::string& name,
                           std::optional<std::string>& option, std::string_view usage) {
  if (!option) option.emplace();
  StringVar(cmd.flags, &*option, name, 0, kUndefined, Usage(name, usage));
}

void RegisterInt32VarPlus(Command& cmd, const std::string& name, std::optional<int32_t>& option,
                          std::string_view usage) {
  if (!option) option.emplace();
  Int32Var(cmd.flags, &*option, name, 0, kUndefinedInt32, Usage(name, usage));
}

void RegisterInt64VarPlus(Command& cmd, const std::string& name, std::optional<int64_t>& option,
                          std::string_view usage) {
  if (!option) option.emplace();
  Int64Var(cmd.flags, &*option, name, 0, kUndefinedInt64, Usage(name, usage));
}

// A bool has no spare value to serve as a sentinel, so CheckoutBoolVar takes false as "not given".
void RegisterBoolVarPlus(Command& cmd, const std::string& name, std::optional<bool>& option,
                         bool default_value, std::string_view usage) {
  if (!option) option.emplace();
  BoolVar(cmd.flags, &*option, name, 0, default_value, Usage(name, usage));
}

// Only a present option that still holds the sentinel changes; an absent one stays absent. When
// the file has no value either, the assignment empties the option.
void CheckoutStringVar(std::optional<std::string>& option,
                       const std::optional<std::string>& config_option) {
  if (option && *option == kUndefined) option = config_option;
}

void CheckoutInt32Var(std::optional<int32_t>& option,
                      const std::optional<int32_t>& config_option) {
  if (option && *option == kUndefinedInt32) option = config_option;
}

void CheckoutInt64Var(std::optional<int64_t>& option,
                      const std::optional<int64_t>& config_option) {
  if (option && *option == kUndefinedInt64) option = config_option;
}

void CheckoutBoolVar(std::optional<bool>& option, const std::optional<bool>& config_option) {
  if (option && !*option) option = config_option.value_or(false);
}

// Keeps the order of first appearance: b, a, b gives b, a. The set only tells whether a text was
// seen before.
std::vector<std::string> RemoveDuplicates(const std::vector<std::string>& list) {
  std::set<std::string> seen;
  std::vector<std::string> out;
  for (const auto& s : list)
    if (seen.insert(s).second) out.push_back(s);
  return out;
}

std::vector<std::string> SplitPlus(std::string_view s, std::string_view delimiter) {
  std::vector<std::string> out;
  if (delimiter.empty()) {
    // Splitting at the empty text yields the single characters.
    for (char c : s) out.emplace_back(TrimSpace(std::string_view(&c, 1)));
    // Keeps both ways of splitting alike: an empty text gives one empty part, whatever the
    // delimiter.
    if (s.empty()) out.push_back("");
    return out;
  }
  size_t start = 0;
  while (true) {
    size_t at = s.find(delimiter, start);
    if (at == std::string_view::npos) {
      out.emplace_back(TrimSpace(s.substr(start)));
      return out;
    }
    out.emplace_back(TrimSpace(s.substr(start, at - start)));
    start = at + delimiter.size();
  }
}

std::optional<int32_t> StrconvInt32(const std::string& str) {
  auto fail = [&](const char* why) {
    return ErrorfPlus(str + " - parsing \"" + str + "\": " + why, "ConvertErr");
  };
  size_t i = 0;
  bool negative = false;
  if (!str.empty() && (str[0] == '+' || str[0] == '-')) {
    negative = str[0] == '-';
    i = 1;
  }
  if (i >= str.size()) throw fail("invalid syntax");
  unsigned long long acc = 0;
  bool overflow = false;
  for (; i < str.size(); ++i) {
    // Scanning goes on after an overflow, so a stray character further right is still reported as
    // invalid syntax and not as a range failure.
    char c = str[i];
    if (c < '0' || c > '9') throw fail("invalid syntax");
    if (!overflow) {
      if (acc > (1ULL << 63) / 10) overflow = true;
      else acc = acc * 10 + static_cast<unsigned>(c - '0');
      if (acc > (1ULL << 63)) overflow = true;
    }
  }
  // The magnitude 2^63 fits a signed 64-bit number only with a minus sign.
  if (overflow || (!negative && acc == (1ULL << 63))) throw fail("value out of range");
  // Negation is done on unsigned bits, where it cannot overflow. Keeping the low 32 bits turns
  // 4294967297 into 1 and 2147483648 into -2147483648, while -1 stays -1.
  uint64_t bits = negative ? (~acc + 1) : acc;
  return static_cast<int32_t>(static_cast<uint32_t>(bits & 0xffffffffULL));
}

}  // namespace xfr::cli
