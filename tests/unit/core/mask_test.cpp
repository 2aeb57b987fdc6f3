#include "core/mask.h"

#include <gtest/gtest.h>

#include <string>

namespace xfr {
namespace {

TEST(Masking, PasswordsInAddressesAreMasked) {
  struct Case {
    std::string text, masked;
  } cases[] = {
      {"http://user:PASS@h:1/p?q=1", "http://user:***@h:1/p?q=1"},
      {"user:PASS@h:1", "user:***@h:1"},
      {"http://u:p@ss@h/", "http://u:***@h/"},
      {"http://u:@h/", "http://u:***@h/"},
      {"proxy http://u:x%40y@127.0.0.1:9 and https://a:b@k refused",
       "proxy http://u:***@127.0.0.1:9 and https://a:***@k refused"},
      {"http://user@h/a@b?c=d@e", "http://user@h/a@b?c=d@e"},
      {"mail me@example.org", "mail me@example.org"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskUrlPasswords(c.text), c.masked) << c.text;
}

}  // namespace
}  // namespace xfr
