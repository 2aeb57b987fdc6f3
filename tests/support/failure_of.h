#pragma once
// The text of the failure a call throws, for tests that compare it.
#include <functional>
#include <string>

#include "core/error.h"

namespace xfr::testing {

// What `f` failed with (xfr::Error's text); "<no failure>" when it returned.
inline std::string FailureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.Text();
  }
  return "<no failure>";
}

}  // namespace xfr::testing
