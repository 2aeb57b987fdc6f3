#pragma once
// What the list commands share once a page is fetched: the output mode, the
// client-side filters, the newest-first order and the text table.
//
// A list command, per page record `r` and then once at the end:
//   if (!NameFilter(r.Name.value_or(""), pattern)) skip;        // throws on a bad pattern
//   if (!CreateTimeFilter(r.CreateTime.value_or(""), ranges)) skip;
//   lites.push_back(ToLite(r));                                  // output/lite_records.h
//   ...
//   const auto mode = MatchMode(json, !detail);
//   if (mode == kListTextLite) PrintSucRespText(*ctx.out, lites);
//
// Failures are thrown as untagged xfr::Error with the texts given below.
#include <absl/time/time.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "output/lite_records.h"
#include "output/table.h"

namespace xfr::cli {

inline constexpr std::string_view kListJsonLite = "list_json_lite";
inline constexpr std::string_view kListJsonDetail = "list_json_detail";
inline constexpr std::string_view kListTextLite = "list_text_lite";
inline constexpr std::string_view kListTextDetail = "list_text_detail";

// The output mode: JSON or text, lite records or the service's full ones.
std::string_view MatchMode(bool jsonMode, bool liteMode);

// Whether an item created at `a` is listed before one created at `b`: both
// "YYYY-MM-DD hh:mm:ss", the later first; otherwise the byte-wise greater text
// first, so "" (a time that did not convert) goes after everything else.
bool CreatedBefore(std::string_view a, std::string_view b);

// A creation time read once for sorting: CreatedBefore of two keys is
// CreatedBefore of their texts.
struct CreateTimeKey {
  std::optional<absl::Time> time;  // absent when the text is not a time
  std::string_view text;
};
CreateTimeKey CreateTimeKeyOf(std::string_view text);
bool CreatedBefore(const CreateTimeKey& a, const CreateTimeKey& b);

// Sorts lite records (described records with GetCreateTime(), or pointers to
// them) newest first, by CreatedBefore. The order of equal times is
// unspecified. A null pointer sorts as an empty time. Each time is read once,
// not at every comparison.
template <class T>
void SortByCreateTimeDesc(std::vector<T>& items) {
  std::vector<std::pair<CreateTimeKey, size_t>> order;
  order.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const auto* r = table_detail::RecordOf(items[i]);
    order.emplace_back(CreateTimeKeyOf(r ? std::string_view(r->GetCreateTime()) : std::string_view()), i);
  }
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return CreatedBefore(a.first, b.first); });
  // Put in place by following the permutation's cycles: no second vector of
  // records, which for a listing of every record would double its memory.
  // Position j is to hold the record now at order[j].second; a done position
  // points at itself.
  for (size_t i = 0; i < items.size(); ++i) {
    if (order[i].second == i) continue;
    T first = std::move(items[i]);
    size_t j = i;
    while (order[j].second != i) {
      const size_t k = order[j].second;
      items[j] = std::move(items[k]);
      order[j].second = j;
      j = k;
    }
    items[j] = std::move(first);
    order[j].second = j;
  }
}

// Sorts `items` in place newest first and prints them as a text table on `out`
// (PrintStructsAlignedWithTab): nothing at all for no items.
template <class T>
void PrintSucRespText(std::ostream& out, std::vector<T>& items) {
  SortByCreateTimeDesc(items);
  PrintStructsAlignedWithTab(NewStructPrinter(out), items);
}

// Whether name `s` matches `pattern`: the pattern itself, "*" for any name,
// "x*" for names beginning with x, "*x" for names ending with x, "*x*" for
// names containing x. Byte-wise and case-sensitive; a "*" inside x is literal
// only at its ends ("ab**" wants names beginning with "ab*"). Throws, in this
// order: "pattern is not allowed to be empty", "not allowed to use more than
// two * characters", "* are permitted only as prefixes or suffixes",
// "invalid pattern: \"**\" is not allowed".
bool NameFilter(std::string_view s, std::string_view pattern);

// Whether `targetStr`, a UTC time "YYYY-MM-DDThh:mm:ssZ" (a fraction of a
// second allowed), lies in one of the ranges of `rangeStr`:
// "start>end[,start>end...]", bounds "YYYY-MM-DD hh:mm:ss" in UTC, both ends
// inclusive, checked in order. Nothing is trimmed. Throws "failed to parse the
// target time: ...", "invalid time range format provided: <range>", "failed to
// parse the start time: ..." or "failed to parse the end time: ..." at the
// first fault met.
bool CreateTimeFilter(std::string_view targetStr, std::string_view rangeStr);

}  // namespace xfr::cli
