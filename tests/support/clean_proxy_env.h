#pragma once
// Tests that talk to their own servers on 127.0.0.1 from inside the test
// process must not be routed through a proxy that the surrounding shell
// happens to name; the tool would rightly follow these variables.
#include <stdlib.h>

#include "support/process_env.h"

namespace xfr::testing {

inline const bool kProxyVariablesCleared = [] {
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy"})
    unsetenv(name);
  return true;
}();

}  // namespace xfr::testing
