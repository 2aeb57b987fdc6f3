#pragma once
// A request input that would change where a signed request goes (another
// host, another resource, another query). It is refused before anything is
// sent; commands report it under the code "InvalidArgument".
#include "core/error.h"

namespace xfr::pipeline {

class InvalidArgument : public Error {
 public:
  using Error::Error;
};

}  // namespace xfr::pipeline
