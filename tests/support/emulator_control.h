#pragma once
// The emulator's control path (faults, stats, clock) from a test.
#include <string>

namespace xfr::e2e {

// One unsigned call of the control path at `base` ("http://127.0.0.1:PORT",
// or https with `ca` the certificate to trust); the answer's body, or "" with
// a test failure when the emulator does not take the call.
std::string EmulatorControl(const std::string& base, const std::string& method,
                            const std::string& path, const std::string& json = "",
                            const std::string& ca = "");

}  // namespace xfr::e2e
