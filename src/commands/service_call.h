#pragma once
// How a run step calls the service: a failure comes back tagged with the
// operation's error code, except a refused request target (a name or user id
// that would aim the request elsewhere), which is the caller's bad argument.
#include <string_view>
#include <utility>

#include "cli/envelope.h"
#include "pipeline/invalid_argument.h"

namespace xfr::commands {

template <class F>
decltype(auto) CallService(std::string_view code, F&& f) {
  try {
    return std::forward<F>(f)();
  } catch (const pipeline::InvalidArgument& e) {
    throw cli::ErrorfPlus(e, "InvalidArgument");
  } catch (const std::exception& e) {
    throw cli::ErrorfPlus(e, code);
  }
}

}  // namespace xfr::commands
