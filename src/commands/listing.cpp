#include "commands/listing.h"

#include <utility>

namespace xfr::commands {

void FailDetailInTextMode() {
  throw cli::ErrorfPlus("--detail is not supported in --text mode", "InvalidArgument");
}

void FailRepeatedMarker(std::string_view code, const std::string& marker, size_t pages) {
  throw cli::ErrorfPlus("the service repeated the marker \"" + marker + "\" after " +
                            std::to_string(pages) + (pages == 1 ? " page" : " pages") +
                            ": the listing would never end",
                        code);
}

void FailTooManyPages(std::string_view code, size_t max_pages) {
  throw cli::ErrorfPlus("the listing did not end within " + std::to_string(max_pages) +
                            " pages: the service kept answering that more would follow",
                        code);
}

void FailTooManyRecords(std::string_view code, size_t max_records) {
  throw cli::ErrorfPlus("the listing kept more than " + std::to_string(max_records) +
                            " records and was given up: list it a page at a time with "
                            "--count and --marker",
                        code);
}

namespace listing_detail {

std::optional<PageEnd> PeekPageEnd(std::string_view text) {
  // The last element of each name: a record of the page could hold one too,
  // and the page's own come after its records.
  auto last_text = [&](std::string_view open,
                       std::string_view close) -> std::optional<std::string_view> {
    const size_t at = text.rfind(open);
    if (at == std::string_view::npos) return std::nullopt;
    const size_t from = at + open.size();
    const size_t to = text.find(close, from);
    if (to == std::string_view::npos) return std::nullopt;
    return text.substr(from, to - from);
  };
  const auto truncated = last_text("<Truncated>", "</Truncated>");
  if (!truncated || (*truncated != "true" && *truncated != "false")) return std::nullopt;
  if (*truncated == "false") return PageEnd{};
  const auto next = last_text("<NextMarker>", "</NextMarker>");
  if (!next || next->empty() || next->find_first_of("<>&\r") != std::string_view::npos)
    return std::nullopt;
  return PageEnd{true, std::string(*next)};
}

bool MayFailWhileKeeping(const ListFilters& filters) {
  if (filters.CreateTimeFilter) return true;
  if (!filters.NameFilter) return false;
  try {
    cli::NameFilter("", *filters.NameFilter);
    return false;
  } catch (const std::exception&) {
    return true;
  }
}

PageSource::PageSource(Fetch fetch, std::string first, bool ahead, size_t max_pages)
    : fetch_(std::move(fetch)), marker_(std::move(first)), max_pages_(max_pages) {
  if (!ahead) return;
  running_ = true;
  producer_ = std::thread([this, first = marker_] { Produce(first); });
}

PageSource::~PageSource() { StopAhead(); }

void PageSource::Produce(std::string marker) {
  std::set<std::string> asked = {marker};
  size_t pages = 0;
  for (;;) {
    {
      std::unique_lock lock(mu_);
      changed_.wait(lock, [&] { return stop_ || ready_.size() < kDepth; });
      if (stop_) break;
    }
    Ahead a;
    try {
      a.answer = fetch_(marker);
    } catch (...) {
      a.failure = std::current_exception();
    }
    ++pages;
    bool last = a.failure != nullptr;
    if (!last) {
      a.end = PeekPageEnd(a.answer.Body);
      // Ahead only as far as the text plainly leads, and never beyond the
      // bounds that the listing itself will hold it to.
      last = !a.end || !a.end->more || pages >= max_pages_ || !asked.insert(a.end->next).second;
      if (!last) marker = a.end->next;
    }
    std::lock_guard lock(mu_);
    if (stop_) break;
    ready_.push_back(std::move(a));
    changed_.notify_all();
    if (last) break;
  }
  std::lock_guard lock(mu_);
  running_ = false;
  changed_.notify_all();
}

void PageSource::StopAhead() {
  if (!producer_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  changed_.notify_all();
  producer_.join();
  ready_.clear();
  running_ = false;
}

pipeline::Answer PageSource::Next() {
  if (producer_.joinable()) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return !ready_.empty() || !running_; });
    if (!ready_.empty()) {
      Ahead a = std::move(ready_.front());
      ready_.pop_front();
      changed_.notify_all();
      lock.unlock();
      if (a.failure) std::rethrow_exception(a.failure);
      taken_ = std::move(a.end);
      return std::move(a.answer);
    }
  }
  // Asked for here: the thread asked for all it was to (or never ran).
  StopAhead();
  taken_.reset();
  return fetch_(marker_);
}

void PageSource::Follow(std::string marker) {
  // The page asked for after the one taken is the page that follows it only
  // when the listing goes where that page's text said; otherwise what was
  // asked for ahead is dropped.
  if (producer_.joinable() && !(taken_ && taken_->more && taken_->next == marker)) StopAhead();
  marker_ = std::move(marker);
}

}  // namespace listing_detail

}  // namespace xfr::commands
