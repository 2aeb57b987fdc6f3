#pragma once
// What the four list commands share: the page and output flags, their
// resolution against the --config-path file, and the one listing routine that
// fetches a page or every page, filters, and prints JSON or a table.
//
// A list command gives only what is its own: its family (wrapper of the
// one-page lite JSON, page member of the answer body, record member of the
// page, code of a failed call), its filters and its call:
//
//   struct TunnelFamily
//       : ListFamily<cli::ListTunnelLiteResp, &service::ListTunnelResponseBody::ImportTunnelList,
//                    &service::ListTunnelResp::ImportTunnel> {
//     static constexpr std::string_view kErrorCode = "ListTunnelErr";
//     // optional: static void MarkAllPages(Request&);   // list-job: all=true
//   };
//   RunListing<TunnelFamily>(ctx, ChoiceOf(o, {/* filters */}), o.Config,
//                            [&](const auto& req) { return client.ListTunnel(user, req); });
//
// The lite view of a record is cli::ToLite (lite_records.h).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/listing.h"
#include "cli/lite_records.h"
#include "commands/command.h"
#include "core/huge_heap.h"
#include "core/run_ahead.h"
#include "pipeline/api_client.h"
#include "service/client.h"

namespace xfr::commands {

// --marker, --count, --detail, --json, --text.
template <class Options>
void DefinePageFlags(Command& cmd, Options& o) {
  cli::RegisterStringVarPlus(cmd, "marker", o.Config.Marker, "start listing after this marker");
  cli::RegisterInt32VarPlus(cmd, "count", o.Config.Count, "page size");
  cli::RegisterBoolVarPlus(cmd, "detail", o.Detail, "print the full records");
  cli::RegisterBoolVarPlus(cmd, "json", o.Json, "print a JSON envelope");
  cli::RegisterBoolVarPlus(cmd, "text", o.Text, "print a text table (the default)");
}

inline constexpr const char* kNameFilterHelp =
    "keep names matching the pattern (a * at either end)";
inline constexpr const char* kCreateTimeFilterHelp =
    "keep records created in START>END[,START>END...] (UTC)";

// Marker and count from the flags or the file; the output switches come from
// the command line only. `file` is a fresh request record of the command's type.
template <class Options, class Request>
void ResolvePage(Options& o, Request& file) {
  cli::LoadConfig(o.Base->ConfigPath, file);
  cli::CheckoutStringVar(o.Config.Marker, file.Marker);
  cli::CheckoutInt32Var(o.Config.Count, file.Count);
  if (cli::IsEnabled(o.Json) && cli::IsEnabled(o.Text))
    throw cli::ErrorfPlus("--json and --text cannot be exists at the same time", "InvalidArgument");
}

// A filter given nowhere becomes absent.
inline void DropUnset(std::optional<std::string>& filter) {
  cli::CheckoutStringVar(filter, std::nullopt);
}

// Page size asked for on every page of an all-pages listing.
inline constexpr int32_t kAllPagesCount = 1000;

// The most pages one all-pages listing may take before it is given up: a
// service that keeps answering "truncated" with fresh markers would otherwise
// be asked forever, the records piling up in memory. At the page size above
// this is a hundred million records, far beyond any real account.
inline constexpr size_t kMaxListPages = 100000;

// The shape of one family of listings: `W` is its one-page lite wrapper,
// `kBodyPage` the page member of its answer body, `kPageItems` the record
// member of that page.
template <class W, auto kBodyPage, auto kPageItems>
struct ListFamily {
  using Wrapper = W;
  static constexpr auto kItems = kPageItems;
  // The page an answer holds, absent when it held none.
  template <class Response>
  static auto PageOf(Response&& r) {
    using Page = std::remove_cvref_t<decltype((*r.Body).*kBodyPage)>;
    return r.Body ? std::move((*r.Body).*kBodyPage) : Page{};
  }
};

// The client-side tests of a listing; an absent one lets every record pass.
struct ListFilters {
  std::optional<std::string> Status;            // exact, case-sensitive
  std::optional<std::string> NameFilter;        // cli::NameFilter pattern
  std::optional<std::string> CreateTimeFilter;  // cli::CreateTimeFilter ranges
};

// What the command line chose: every page or one, and the output mode
// (cli::MatchMode).
struct ListChoice {
  bool All = false;
  std::string_view Mode;
  ListFilters Filters;
};

template <class Options>
ListChoice ChoiceOf(const Options& o, ListFilters filters) {
  return {o.All, cli::MatchMode(cli::IsEnabled(o.Json), !cli::IsEnabled(o.Detail)),
          std::move(filters)};
}

// Whether `r` passes the filters: status, then name, then creation time; the
// first that rejects decides. A bad pattern or range throws its own untagged
// failure, so it surfaces only when a record gets as far as its test. Record
// kinds without a status or name (tunnels) are never given those filters.
template <class Record>
bool ShouldKeepResource(const Record& r, const ListFilters& f) {
  if constexpr (requires { r.Status; }) {
    if (f.Status && r.Status != f.Status) return false;
  }
  if constexpr (requires { r.Name; }) {
    if (f.NameFilter && !cli::NameFilter(r.Name.value_or(""), *f.NameFilter)) return false;
  }
  if (f.CreateTimeFilter &&
      !cli::CreateTimeFilter(r.CreateTime.value_or(""), *f.CreateTimeFilter)) {
    return false;
  }
  return true;
}

// The failures of the listing routine: --detail in text mode is the caller's;
// a listing that would never end is the service's, tagged with the list
// call's code.
[[noreturn]] void FailDetailInTextMode();
[[noreturn]] void FailRepeatedMarker(std::string_view code, const std::string& marker,
                                     size_t pages);
[[noreturn]] void FailTooManyPages(std::string_view code, size_t max_pages);

namespace listing_detail {

// The page record of a family whose call answers `Response`, and its records.
template <class Family, class Response>
using PageOf = typename decltype(Family::PageOf(std::declval<Response>()))::value_type;
template <class Family, class Page>
using ItemOf = typename std::remove_cvref_t<decltype(std::declval<Page&>().*
                                                     Family::kItems)>::value_type::value_type;

// Whether keeping a page's records may fail: a creation-time filter fails
// on a record time or range it cannot read, which only the records show; a
// name pattern fails (or not) whatever the name. Such a listing asks for the
// next page only after keeping this one's records, so that no page is asked
// for after the failure.
bool MayFailWhileKeeping(const ListFilters& filters);

// The size of an answer above which the listing is taken to be a large one
// (a page of a few hundred records).
inline constexpr size_t kLargeAnswer = 256 << 10;

// Where a page's answer says the listing goes on, read from the end of its
// text before it is decoded: its Truncated, and when true its NextMarker. The
// service writes both last, as plain text; nullopt for an end that looks any
// other way (absent, empty, an entity, anything but "true" or "false").
struct PageEnd {
  bool more = false;
  std::string next;  // when more
};
std::optional<PageEnd> PeekPageEnd(std::string_view text);

inline bool IsLite(std::string_view mode) {
  return mode == cli::kListJsonLite || mode == cli::kListTextLite;
}

// Filters the records of `page` in service order, keeping a lite view of each
// kept one in lite modes, or the record itself in `records` when given.
template <class Family, class Page, class Item, class Lite>
void Gather(Page& page, const ListChoice& choice, std::vector<Lite>& lites,
            std::vector<Item>* records) {
  auto& items = page.*Family::kItems;
  if (!items) return;
  const bool lite = IsLite(choice.Mode);
  if (lite && lites.empty()) lites.reserve(items->size());
  for (auto& r : *items) {
    if (!ShouldKeepResource(r, choice.Filters)) continue;
    if (lite) {
      lites.push_back(cli::ToLite(std::move(r)));  // the page is not kept in lite modes
    } else if (records) {
      records->push_back(std::move(r));
    }
  }
}

// Prints the gathered listing in its mode; `json_lite` and `json_detail`
// print the JSON modes' envelopes (the lite records sorted newest first by
// then). The text-detail refusal comes only now, after the calls: a failing
// call or filter is what gets reported first.
template <class Lite, class JsonLite, class JsonDetail>
void Print(RunContext& ctx, std::string_view mode, std::vector<Lite>& lites, JsonLite&& json_lite,
           JsonDetail&& json_detail) {
  if (mode == cli::kListTextDetail) FailDetailInTextMode();
  if (mode == cli::kListTextLite) {
    cli::PrintSucRespText(*ctx.out, lites);
  } else if (mode == cli::kListJsonLite) {
    cli::SortByCreateTimeDesc(lites);
    json_lite();
  } else {
    json_detail();
  }
}

// A list as the envelope's data: null when nothing was gathered.
template <class T>
void PrintListOrNull(RunContext& ctx, const std::vector<T>& v, int32_t status) {
  if (v.empty()) cli::PrintSucResp(ctx, std::optional<codec::Value>(codec::Value()), status);
  else cli::PrintSucResp(ctx, v, status);
}

}  // namespace listing_detail

// Lists with `call` (one service call for a request, answering the family's
// response) as `choice` says, starting from `request`:
//
// - one page: the request as resolved; JSON lite prints the family's wrapper
//   of the page's kept lite records, JSON detail the page as received.
// - every page: count kAllPagesCount from the empty marker, then each page's
//   NextMarker while the page says Truncated (or says nothing); JSON lite
//   prints the plain array of kept lite records, JSON detail the plain array
//   of kept records in service order, null for none. A page that hands back a
//   marker already asked with (the empty first one too), or a listing not
//   ended within `max_pages` pages, fails with the family's code.
//
// Text lite prints the table newest first (nothing for none); text detail is
// refused after the calls. Any failure prints nothing of the listing. The
// envelope carries the status of the (last) response.
template <class Family, class Request, class Call>
void RunListing(RunContext& ctx, const ListChoice& choice, Request& request, Call&& call,
                size_t max_pages = kMaxListPages) {
  using Page = listing_detail::PageOf<Family, std::invoke_result_t<Call&, const Request&>>;
  using Item = listing_detail::ItemOf<Family, Page>;
  using Lite = decltype(cli::ToLite(std::declval<const Item&>()));
  using Wrapper = typename Family::Wrapper;
  using Response = std::invoke_result_t<Call&, const Request&>;
  static_assert(std::is_same_v<typename decltype(Wrapper::Items)::value_type::value_type, Lite>,
                "the wrapper carries the lite view of the family's records");
  const std::string_view code = Family::kErrorCode;
  // One call with `r`, its failure tagged with the family's code.
  auto ask = [&](const Request& r) { return CallService(code, [&] { return call(r); }); };
  if (!choice.All) {
    std::vector<Lite> lites;
    auto resp = ask(request);
    const int32_t status = resp.StatusCode.value_or(0);
    auto page = Family::PageOf(std::move(resp));
    std::vector<Item>* no_records = nullptr;  // this page is printed as received
    if (page) listing_detail::Gather<Family>(*page, choice, lites, no_records);
    static const Page kNoPage;
    listing_detail::Print(
        ctx, choice.Mode, lites,
        [&] {
          cli::PrintSucResp(ctx, Wrapper::FromPage(std::move(lites), page ? *page : kNoPage), status);
        },
        [&] { cli::PrintSucResp(ctx, page, status); });
    return;
  }

  request.Count = kAllPagesCount;
  request.Marker = "";
  if constexpr (requires { Family::MarkAllPages(request); }) Family::MarkAllPages(request);
  std::vector<Item> records;
  // The lite records of each page stay where they were made, and are sorted
  // and printed through pointers: one list of every record, grown as pages
  // come, would be copied again at each growth.
  std::vector<std::vector<Lite>> kept;
  size_t kept_count = 0;
  int32_t status = 0;
  std::set<std::string> asked = {""};
  size_t pages = 0;
  bool done = false;
  // Keeps the records of the next page's answer, then checks where it leads
  // and points the request there.
  auto keep = [&](Response&& resp) {
    status = resp.StatusCode.value_or(0);
    auto page = Family::PageOf(std::move(resp));
    ++pages;
    core::AdviseHugeHeap();
    std::optional<std::string> next;
    bool more = true;
    if (page) {
      std::vector<Lite> mine;
      listing_detail::Gather<Family>(*page, choice, mine, &records);
      if (!mine.empty()) {
        if (mine.capacity() > 2 * mine.size()) mine.shrink_to_fit();  // filtered out
        kept_count += mine.size();
        kept.push_back(std::move(mine));
      }
      next = std::move(page->NextMarker);
      more = page->Truncated.value_or(true);
    }
    if (!more) {
      done = true;
      return;
    }
    // An absent marker would ask for the first page again.
    if (!asked.insert(next.value_or("")).second) FailRepeatedMarker(code, next.value_or(""), pages);
    if (pages >= max_pages) FailTooManyPages(code, max_pages);
    request.Marker = std::move(next);
  };
  // Decodes an answer kept as text and keeps its records. An answer the
  // straight reading refuses is read again the ordinary way, for the exact
  // outcome (a failure, as a rule), without asking the service again: only
  // while no page is being asked for ahead.
  auto read_and_keep = [&](Response&& resp, std::optional<std::string>&& text) {
    if (text && !service::ReadKeptAnswer(*text, resp)) {
      pipeline::Response answer;
      answer.StatusCode = resp.StatusCode.value_or(0);
      if (resp.Headers) answer.Headers = std::move(*resp.Headers);
      answer.Body = std::move(*text);
      pipeline::ReplayAnswer replay(std::move(answer));
      keep(ask(request));
      return;
    }
    keep(std::move(resp));
  };

  {
    std::optional<std::string> text;
    Response first;
    {
      service::KeepAnswerTexts keep_text(&text);
      first = ask(request);
    }
    // A large first page, or a second one to come: a listing that may grow
    // large. Known before the first page is decoded, so that its decoding
    // has the huge pages too; a small listing is left as it is.
    if (text && text->size() >= listing_detail::kLargeAnswer) core::BeginHugeHeap();
    read_and_keep(std::move(first), std::move(text));
  }
  if (!done) core::BeginHugeHeap();
  // From the second page on, each page is asked for as soon as the answer
  // before it has come, its marker read from the end of that answer's text;
  // the answers are decoded and kept meanwhile, in order, on this thread.
  // What the text promised is checked against what the decoding finds; where
  // they differ, or the text shows no plain end, or keeping records may fail,
  // the rest is read one page after the other.
  if (!done && !listing_detail::MayFailWhileKeeping(choice.Filters)) {
    struct Ahead {
      Response resp;                    // without its body while `text` holds it
      std::optional<std::string> text;  // the undecoded answer
      std::optional<listing_detail::PageEnd> end;
    };
    Request ahead_request = request;
    std::set<std::string> ahead_asked = asked;
    size_t ahead_pages = pages;
    bool ahead_done = false;
    auto produce = [&]() -> std::optional<Ahead> {
      if (ahead_done) return std::nullopt;
      Ahead a;
      {
        service::KeepAnswerTexts keep_text(&a.text);
        a.resp = ask(ahead_request);
      }
      ++ahead_pages;
      if (a.text) a.end = listing_detail::PeekPageEnd(*a.text);
      if (!a.end || !a.end->more || ahead_pages >= max_pages ||
          !ahead_asked.insert(a.end->next).second) {
        ahead_done = true;
      } else {
        ahead_request.Marker = a.end->next;
      }
      return a;
    };
    std::optional<Ahead> unread;  // its text refused by the straight reading
    auto consume = [&](Ahead&& a) {
      if (a.text && !service::ReadKeptAnswer(*a.text, a.resp)) {
        unread = std::move(a);
        return false;
      }
      keep(std::move(a.resp));
      // Whether the page asked for after this one is the page that follows it.
      return !done && a.end && a.end->more && request.Marker == a.end->next;
    };
    core::RunAhead<Ahead>(2, produce, consume);
    if (unread) read_and_keep(std::move(unread->resp), std::move(unread->text));
  }
  while (!done) keep(ask(request));

  std::vector<const Lite*> all;
  all.reserve(kept_count);
  for (const auto& v : kept)
    for (const Lite& l : v) all.push_back(&l);
  listing_detail::Print(
      ctx, choice.Mode, all, [&] { listing_detail::PrintListOrNull(ctx, all, status); },
      [&] { listing_detail::PrintListOrNull(ctx, records, status); });
}

}  // namespace xfr::commands
