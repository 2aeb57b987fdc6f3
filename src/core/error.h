#pragma once
// The one failure type of the program. Components throw an Error (or a subclass
// that carries structured detail, such as the service error); the entry point
// catches it once and prints the failure envelope from it.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace xfr {

// What the service itself said when it refused a request: the status, its own
// error code and the further details (compact JSON holding the request id).
// Only these, never free text, decide the failure envelope's status code,
// error code and request id.
struct ServiceErrorInfo {
  int64_t StatusCode = 0;
  std::string Code;
  std::string Data;
};

class Error : public std::exception {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}
  ~Error() override = default;

  // The failure's text: the message the failure envelope prints.
  virtual const std::string& Text() const { return text_; }
  const char* what() const noexcept override { return Text().c_str(); }

  // The service error this failure is, or carries from the failure it wraps;
  // null for every other failure.
  virtual const ServiceErrorInfo* ServiceError() const { return service_.get(); }
  // Keeps the service error of `cause` when this failure wraps it.
  void CarryServiceErrorOf(const Error& cause) {
    if (const ServiceErrorInfo* s = cause.ServiceError())
      service_ = std::make_shared<const ServiceErrorInfo>(*s);
  }

 protected:
  Error() = default;
  std::string text_;
  std::shared_ptr<const ServiceErrorInfo> service_;
};

}  // namespace xfr
