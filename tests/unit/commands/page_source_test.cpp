// The page source of the all-pages listing: pages handed out in the order the
// listing follows them, asked for ahead no further than the text leads and the
// depth allows, a wrong guess dropped, failures handed on in order.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/listing.h"

namespace xfr::commands::listing_detail {
namespace {

// A service whose page "mN" leads to "m(N+1)", up to `last`, which ends the
// listing; it remembers the markers it was asked with.
struct Pages {
  int last = 5;
  int fail_at = -1;  // the page whose asking fails
  std::mutex mu;
  std::vector<std::string> asked;
  std::atomic<int> fetched{0};

  static int Number(const std::string& marker) {
    return marker.empty() ? 0 : std::stoi(marker.substr(1));
  }

  pipeline::Answer Fetch(const std::string& marker) {
    {
      std::lock_guard lock(mu);
      asked.push_back(marker);
    }
    ++fetched;
    const int n = Number(marker);
    if (n == fail_at) throw std::runtime_error("page " + marker + " refused");
    pipeline::Answer a;
    a.StatusCode = 200;
    a.Body = n >= last ? "<L><Truncated>false</Truncated></L>"
                       : "<L><NextMarker>m" + std::to_string(n + 1) +
                             "</NextMarker><Truncated>true</Truncated></L>";
    return a;
  }
  std::vector<std::string> Asked() {
    std::lock_guard lock(mu);
    return asked;
  }
};

TEST(PageSource, HandsOutEveryPageInOrderWithAndWithoutAhead) {
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "ahead" : "one at a time");
    Pages pages;
    int most_ahead = 0;
    {
      PageSource source([&](const std::string& m) { return pages.Fetch(m); }, "", ahead, 100);
      for (int taken = 1;; ++taken) {
        const pipeline::Answer a = source.Next();
        most_ahead = std::max(most_ahead, pages.fetched.load() - taken);
        const auto end = PeekPageEnd(a.Body);
        ASSERT_TRUE(end.has_value());
        if (!end->more) break;
        source.Follow(end->next);
      }
    }
    EXPECT_EQ(pages.Asked(), (std::vector<std::string>{"", "m1", "m2", "m3", "m4", "m5"}));
    EXPECT_LE(most_ahead, ahead ? 2 : 0);
  }
}

TEST(PageSource, AWrongGuessIsDroppedAndTheListingsOwnMarkerAsked) {
  Pages pages;
  PageSource source([&](const std::string& m) { return pages.Fetch(m); }, "", true, 100);
  source.Next();
  // The listing goes elsewhere than the text said ("m1"): what was asked for
  // ahead is let go, and the page asked for is the listing's.
  source.Follow("m4");
  EXPECT_EQ(PeekPageEnd(source.Next().Body)->next, "m5");
  source.Follow("m5");
  EXPECT_FALSE(PeekPageEnd(source.Next().Body)->more);
  const auto asked = pages.Asked();
  ASSERT_GE(asked.size(), 3u);
  EXPECT_EQ(asked.front(), "");
  EXPECT_EQ(asked[asked.size() - 2], "m4");
  EXPECT_EQ(asked.back(), "m5");
}

TEST(PageSource, AFailureComesAfterThePagesAskedBeforeIt) {
  Pages pages;
  pages.fail_at = 2;
  PageSource source([&](const std::string& m) { return pages.Fetch(m); }, "", true, 100);
  source.Next();
  source.Follow("m1");
  source.Next();
  source.Follow("m2");
  try {
    source.Next();
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "page m2 refused");
  }
  // Nothing is asked for after a failure.
  EXPECT_EQ(pages.Asked(), (std::vector<std::string>{"", "m1", "m2"}));
}

TEST(PageSource, AsksAheadNoFurtherThanThePageBound) {
  Pages pages;
  pages.last = 100;
  {
    PageSource source([&](const std::string& m) { return pages.Fetch(m); }, "", true, 3);
    for (int i = 1; i <= 3; ++i) {
      const auto end = PeekPageEnd(source.Next().Body);
      source.Follow(end->next);
    }
  }
  EXPECT_EQ(pages.Asked(), (std::vector<std::string>{"", "m1", "m2"}));
}

}  // namespace
}  // namespace xfr::commands::listing_detail
