#include "commands/listing.h"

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
  auto last_text = [&](std::string_view open, std::string_view close) -> std::optional<std::string_view> {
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
  if (!next || next->empty() || next->find_first_of("<>&\r") != std::string_view::npos) return std::nullopt;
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

}  // namespace listing_detail

}  // namespace xfr::commands
