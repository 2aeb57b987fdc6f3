#pragma once
// The one failure type of the program. Components throw an Error (or a subclass
// that carries structured detail, such as the service error); the entry point
// catches it once and prints the failure envelope from its text.
#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace xfr {

class Error : public std::exception {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}
  ~Error() override = default;

  // The failure's text: what the failure envelope classifies.
  virtual const std::string& Text() const { return text_; }
  const char* what() const noexcept override { return Text().c_str(); }

 protected:
  Error() = default;
  std::string text_;
};

}  // namespace xfr
