#pragma once
// A request the emulator refuses: the HTTP status and the service's error code
// travel together so that every handler can simply throw and the server turns
// the failure into one Error document.
#include <string>
#include <utility>

#include "core/error.h"

namespace xfr::emulator {

class ApiError : public xfr::Error {
 public:
  ApiError(int status, std::string code, std::string message)
      : xfr::Error(std::move(message)), status_(status), code_(std::move(code)) {}
  int Status() const { return status_; }
  const std::string& Code() const { return code_; }
  const std::string& Message() const { return Text(); }

 private:
  int status_;
  std::string code_;
};

inline ApiError InvalidArgument(const std::string& message) {
  return ApiError(400, "InvalidArgument", message);
}

}  // namespace xfr::emulator
