#pragma once
// What the four list commands share: the page and output flags, their
// resolution against the --config-path file, and the one listing routine that
// fetches a page or every page, filters, and prints JSON or a table.
//
// A list command gives only what is its own: its family (the list operation,
// the wrapper of the one-page lite JSON, the page member of the answer body,
// the record member of the page), its filters and its call, which hands back
// the answer undecoded:
//
//   struct TunnelFamily
//       : ListFamily<service::ops::ListTunnel, service::ListTunnelResponse,
//                    cli::ListTunnelLiteResp, &service::ListTunnelResponseBody::ImportTunnelList,
//                    &service::ListTunnelResp::ImportTunnel> {
//     // optional: static void MarkAllPages(Request&);   // list-job: all=true
//   };
//   RunListing<TunnelFamily>(ctx, ChoiceOf(o, {/* filters */}), o.Config,
//                            [&](const auto& req) { return client.ListTunnelAnswer(user, req); });
//
// The lite view of a record is cli::ToLite (lite_records.h).
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "output/listing.h"
#include "output/lite_records.h"
#include "codec/json_typed.h"
#include "commands/command.h"
#include "pipeline/api_client.h"
#include "service/answer.h"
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

// The bounds of one all-pages listing. A service that keeps answering
// "truncated" with fresh markers would otherwise be asked forever, and what
// is kept of its records piles up in memory; pages of few records stop at
// the page bound, pages of many at the record bound (a thousand full pages).
// Both lie far beyond any real account; the listing's memory at the record
// bound stays well under a gigabyte (bench/listing_bounds.sh).
struct ListBounds {
  size_t pages = 10000;      // pages asked for before it is given up
  size_t records = 1000000;  // records kept (those the filters let pass)
};
inline constexpr size_t kMaxListPages = ListBounds{}.pages;
inline constexpr size_t kMaxListRecords = ListBounds{}.records;

// The shape of one family of listings: `kOp` is its list operation, `Resp`
// that operation's response, `W` its one-page lite wrapper, `kBodyPage` the
// page member of its answer body, `kPageItems` the record member of that page.
template <const service::Operation& kOp, class Resp, class W, auto kBodyPage, auto kPageItems>
struct ListFamily {
  static constexpr const service::Operation& kOperation = kOp;
  // The code a failed call of the listing is tagged with.
  static constexpr std::string_view kErrorCode = kOp.error_tag;
  using Response = Resp;
  using Wrapper = W;
  static constexpr auto kPage = kBodyPage;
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
[[noreturn]] void FailTooManyRecords(std::string_view code, size_t max_records);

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

// Where a page's answer says the listing goes on, read from the end of its
// text before it is decoded: its Truncated, and when true its NextMarker. The
// service writes both last, as plain text; nullopt for an end that looks any
// other way (absent, empty, an entity, anything but "true" or "false").
struct PageEnd {
  bool more = false;
  std::string next;  // when more
};
std::optional<PageEnd> PeekPageEnd(std::string_view text);

// Where an all-pages listing's pages come from: each page is asked for after
// a marker (`fetch`), and Next() hands back the answer of the page at the
// marker the listing is at, undecoded; Follow() tells where the listing goes
// after it.
//
// With `ahead`, a thread of its own asks for each page as soon as the answer
// before it has come, its marker read from the end of that answer's text
// (PeekPageEnd), at most kDepth answers ahead, so that the reading of a page
// hides behind the service's time for the next. It asks no further than the
// text plainly leads, than `max_pages` pages, or than a marker already asked
// with. Follow() checks that guess against where the read page really leads:
// when they differ, what was asked for ahead is dropped (one read-only request
// of the service then went unused) and the rest is asked for one page at a
// time, as it is without `ahead`.
class PageSource {
 public:
  using Fetch = std::function<pipeline::Answer(const std::string& marker)>;
  PageSource(Fetch fetch, std::string first, bool ahead, size_t max_pages);
  ~PageSource();
  PageSource(const PageSource&) = delete;
  PageSource& operator=(const PageSource&) = delete;

  // Throws the failure of asking for the page.
  pipeline::Answer Next();
  void Follow(std::string marker);

 private:
  static constexpr size_t kDepth = 2;
  struct Ahead {
    pipeline::Answer answer;
    std::exception_ptr failure;
    std::optional<PageEnd> end;  // read from the answer's text
  };
  void Produce(std::string marker);
  void StopAhead();

  Fetch fetch_;
  std::string marker_;  // where the listing is
  size_t max_pages_;
  std::optional<PageEnd> taken_;  // the end that the page last handed out showed

  std::thread producer_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<Ahead> ready_;
  bool running_ = false;  // the thread may still hand over a page
  bool stop_ = false;     // the thread is to stop
};

inline bool IsLite(std::string_view mode) {
  return mode == cli::kListJsonLite || mode == cli::kListTextLite;
}

// A list grown a block at a time: a list of every record, grown as the
// records come, would otherwise copy them all at each growth and, while it
// does, hold them twice.
template <class T>
class BlockList {
 public:
  size_t size() const { return size_; }
  void Push(T&& v) {
    if (blocks_.empty() || blocks_.back().size() == kBlock) blocks_.emplace_back().reserve(kBlock);
    blocks_.back().push_back(std::move(v));
    ++size_;
  }
  // Drops what was pushed after the first `n`.
  void Truncate(size_t n) {
    while (size_ > n) {
      blocks_.back().pop_back();
      if (blocks_.back().empty()) blocks_.pop_back();
      --size_;
    }
  }
  template <class F>
  void ForEach(F&& f) const {
    for (const auto& b : blocks_)
      for (const T& v : b) f(v);
  }

 private:
  static constexpr size_t kBlock = 1024;
  std::vector<std::vector<T>> blocks_;
  size_t size_ = 0;
};

// What a listing keeps of the records its filters let pass. Each is turned
// at once into what will be printed of it: its lite view in lite modes, its
// JSON text in JSON detail mode (written as the list of every page writes its
// elements), only its count in text detail mode (refused after the calls).
// The service's record itself is let go then: a full record takes many times
// the memory of its text. A page printed as received (kPage) has the JSON
// text of every record kept, the filters only run over it.
template <class Item, class Lite>
class Keeper {
 public:
  enum class Kind { kLite, kJson, kCount, kPage };
  Keeper(const ListFilters& filters, Kind kind) : filters_(filters), kind_(kind) {}

  // Marks where the page now read begins, so that UndoPage can drop it.
  void BeginPage() {
    lites_at_ = lites_.size();
    json_at_ = json_.size();
    count_at_ = count_;
    failure_ = nullptr;
  }
  // Filters and keeps one record of the page. A failing filter is held, not
  // thrown, and the records after it are not looked at: whether the page
  // reads at all is to be known first, as when a page was decoded whole
  // before its records were filtered (Settle).
  void Add(Item&& r) {
    if (kind_ == Kind::kPage) AppendJson(r, 3);
    if (failure_) return;
    try {
      if (!ShouldKeepResource(r, filters_)) return;
    } catch (...) {
      failure_ = std::current_exception();
      return;
    }
    ++count_;
    if (kind_ == Kind::kLite) lites_.Push(cli::ToLite(std::move(r)));
    else if (kind_ == Kind::kJson) AppendJson(r, 2);
  }
  void UndoPage() {
    lites_.Truncate(lites_at_);
    json_.resize(json_at_);
    count_ = count_at_;
    failure_ = nullptr;
  }
  // Throws the failure a filter met on the page, if any.
  void Settle() {
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }
  size_t count() const { return count_; }

  // The lite views in the order kept, to be sorted and printed in place.
  std::vector<const Lite*> Lites() const {
    std::vector<const Lite*> all;
    all.reserve(lites_.size());
    lites_.ForEach([&](const Lite& l) { all.push_back(&l); });
    return all;
  }

  // The JSON detail envelope of every page: the kept records as a plain
  // array, null for none. The text is cli::PrintSucResp's for the list of
  // the records, handed on a page's text at a time, each let go once written.
  void PrintJson(RunContext& ctx, int32_t status) {
    if (count_ == 0) {
      cli::PrintSucResp(ctx, std::optional<codec::Value>(codec::Value()), status);
      return;
    }
    const std::string log_time = cli::EnvelopeTime(ctx.now(), ctx.local_zone);
    std::string text;
    cli::AppendSucRespHead(text, status);
    ctx.out->write(text.data(), static_cast<std::streamsize>(text.size()));
    WriteJsonRecords(*ctx.out);
    text.clear();
    codec::AppendNewLine(text, cli::SucRespStyle(), 1);
    text.push_back(']');
    cli::AppendSucRespTail(text, log_time);
    ctx.out->write(text.data(), static_cast<std::streamsize>(text.size()));
    ctx.out->flush();
  }

  // The envelope of a page printed as received (kPage): the text of
  // cli::PrintSucResp for `page` holding every record of the answer.
  template <class Page>
  void PrintPage(RunContext& ctx, const std::optional<Page>& page, auto kItems, int32_t status) {
    const std::string log_time = cli::EnvelopeTime(ctx.now(), ctx.local_zone);
    const codec::JsonStyle& st = cli::SucRespStyle();
    codec::JsonOut out(ctx.out);
    cli::AppendSucRespHead(out.text(), status);
    if (!page) {
      out.text() += "null";
    } else {
      // codec::AppendJsonRecord, the list of records taken from what was kept.
      bool first = true;
      codec::ForEachField(*page, [&](const auto& d, const auto& m) {
        using M = std::decay_t<decltype(m)>;
        const bool listed = static_cast<const void*>(&m) == static_cast<const void*>(&((*page).*kItems)) &&
                            !json_.empty();
        if constexpr (codec::IsOptional<M>::value) {
          if (!m && !d.null_when_absent && !listed) return;
        }
        std::string& s = out.text();
        s.push_back(first ? '{' : ',');
        first = false;
        codec::AppendNewLine(s, st, 2);
        codec::AppendJsonString(s, d.key, st.escape_html, st.escape_ampersand);
        s += ": ";
        if (listed) {
          out.Flush();
          WriteJsonRecords(*ctx.out);
          codec::AppendNewLine(out.text(), st, 2);
          out.text().push_back(']');
        } else {
          codec::AppendJsonOf(out, m, st, 2);
        }
      });
      if (first) {
        out.text() += "{}";
      } else {
        codec::AppendNewLine(out.text(), st, 1);
        out.text().push_back('}');
      }
    }
    cli::AppendSucRespTail(out.text(), log_time);
    out.Flush();
    ctx.out->flush();
  }

 private:
  // The kept JSON texts of the records as the elements of a list (without
  // its closing bracket), each let go once written.
  void WriteJsonRecords(std::ostream& os) {
    bool first = true;
    for (std::string& chunk : json_) {
      if (chunk.empty()) continue;
      if (first) chunk[0] = '[';  // every record was written after a comma
      first = false;
      os.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      std::string().swap(chunk);
    }
  }

  // Each page's records go to texts of their own (UndoPage drops them), cut
  // where they grow long so that none is copied as it grows large.
  void AppendJson(const Item& r, int depth) {
    static constexpr size_t kChunk = size_t{1} << 18;
    if (json_.size() == json_at_ || json_.back().size() >= kChunk) json_.emplace_back();
    codec::JsonOut out;
    out.text().swap(json_.back());
    out.text().push_back(',');
    codec::AppendNewLine(out.text(), cli::SucRespStyle(), depth);
    codec::AppendJsonOf(out, r, cli::SucRespStyle(), depth);
    json_.back().swap(out.text());
  }

  const ListFilters& filters_;
  Kind kind_;
  BlockList<Lite> lites_;
  std::vector<std::string> json_;
  size_t count_ = 0;
  size_t lites_at_ = 0, json_at_ = 0, count_at_ = 0;
  std::exception_ptr failure_;
};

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

}  // namespace listing_detail

// Lists with `call` (one service call for a request, answering the family's
// response) as `choice` says, starting from `request`:
//
// - one page: the request as resolved; JSON lite prints the family's wrapper
//   of the page's kept lite records, JSON detail the page as received (its
//   records run through the filters, which may fail, but all are printed).
// - every page: count kAllPagesCount from the empty marker, then each page's
//   NextMarker while the page says Truncated (or says nothing); JSON lite
//   prints the plain array of kept lite records, JSON detail the plain array
//   of kept records in service order, null for none. A page that hands back a
//   marker already asked with (the empty first one too), a listing not ended
//   within `bounds.pages` pages, or one that kept more than `bounds.records`
//   records, fails with the family's code.
//
// Text lite prints the table newest first (nothing for none); text detail is
// refused after the calls. Any failure prints nothing of the listing. The
// envelope carries the status of the (last) response.
template <class Family, class Request, class Call>
void RunListing(RunContext& ctx, const ListChoice& choice, Request& request, Call&& call,
                ListBounds bounds = {}) {
  using Response = typename Family::Response;
  using Page = listing_detail::PageOf<Family, Response>;
  using Item = listing_detail::ItemOf<Family, Page>;
  using Lite = decltype(cli::ToLite(std::declval<const Item&>()));
  using Wrapper = typename Family::Wrapper;
  using Keeper = listing_detail::Keeper<Item, Lite>;
  static_assert(std::is_same_v<typename decltype(Wrapper::Items)::value_type::value_type, Lite>,
                "the wrapper carries the lite view of the family's records");
  const std::string_view code = Family::kErrorCode;
  // One call with `r`, its failure tagged with the family's code; the answer
  // comes back undecoded.
  auto ask = [&](const Request& r) -> pipeline::Answer {
    return CallService(code, [&] { return call(r); });
  };
  const bool json_detail = choice.Mode == cli::kListJsonDetail;
  const auto kind = listing_detail::IsLite(choice.Mode) ? Keeper::Kind::kLite
                    : !json_detail                     ? Keeper::Kind::kCount
                    : choice.All                       ? Keeper::Kind::kJson
                                                       : Keeper::Kind::kPage;
  Keeper keeper(choice.Filters, kind);
  // Reads a page's answer: its records go to the keeper as they are read,
  // the rest of the page into the response. A failing filter is thrown
  // untagged, after the page was read.
  struct Sink : service::PageSink<Item> {
    Keeper& keeper;
    explicit Sink(Keeper& k) : keeper(k) {}
    void Add(Item&& item) override { keeper.Add(std::move(item)); }
    void Restart() override { keeper.UndoPage(); }
  } sink(keeper);
  auto read = [&](pipeline::Answer&& answer) {
    keeper.BeginPage();
    Response resp = CallService(code, [&] {
      return service::ReadListPage<Response, Family::kPage, Family::kItems>(
          Family::kOperation.action, std::move(answer), sink);
    });
    keeper.Settle();
    return resp;
  };

  if (!choice.All) {
    Response resp = read(ask(request));
    const int32_t status = resp.StatusCode.value_or(0);
    auto page = Family::PageOf(std::move(resp));
    if (kind == Keeper::Kind::kPage) {
      keeper.PrintPage(ctx, page, Family::kItems, status);
      return;
    }
    static const Page kNoPage;
    std::vector<const Lite*> lites = keeper.Lites();
    using PointerWrapper = typename Wrapper::template With<const Lite*>;
    listing_detail::Print(
        ctx, choice.Mode, lites,
        [&] {
          cli::PrintSucResp(ctx, PointerWrapper::FromPage(std::move(lites), page ? *page : kNoPage),
                            status);
        },
        [] {});
    return;
  }

  request.Count = kAllPagesCount;
  request.Marker = "";
  if constexpr (requires { Family::MarkAllPages(request); }) Family::MarkAllPages(request);
  // Pages are asked for ahead unless keeping a page's records may fail: no
  // page is then asked for after the failure.
  listing_detail::PageSource source(
      [&](const std::string& marker) {
        Request r = request;
        r.Marker = marker;
        return ask(r);
      },
      "", !listing_detail::MayFailWhileKeeping(choice.Filters), bounds.pages);
  int32_t status = 0;
  std::set<std::string> asked = {""};
  for (size_t pages = 1;; ++pages) {
    Response resp = read(source.Next());
    status = resp.StatusCode.value_or(0);
    auto page = Family::PageOf(std::move(resp));
    if (keeper.count() > bounds.records) FailTooManyRecords(code, bounds.records);
    std::optional<std::string> next;
    bool more = true;
    if (page) {
      next = std::move(page->NextMarker);
      more = page->Truncated.value_or(true);
    }
    if (!more) break;
    // An absent marker would ask for the first page again.
    if (!asked.insert(next.value_or("")).second) FailRepeatedMarker(code, next.value_or(""), pages);
    if (pages >= bounds.pages) FailTooManyPages(code, bounds.pages);
    source.Follow(std::move(*next));
  }

  if (kind == Keeper::Kind::kJson) {
    keeper.PrintJson(ctx, status);
    return;
  }
  std::vector<const Lite*> all = keeper.Lites();
  listing_detail::Print(
      ctx, choice.Mode, all,
      [&] {
        if (all.empty()) cli::PrintSucResp(ctx, std::optional<codec::Value>(codec::Value()), status);
        else cli::PrintSucResp(ctx, all, status);
      },
      [] {});
}

}  // namespace xfr::commands
