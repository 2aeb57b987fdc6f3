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

}  // namespace xfr::commands
