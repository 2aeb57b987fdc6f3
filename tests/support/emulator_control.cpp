/*
 * Sends one HTTP request to the emulator with a client made for that call alone, and turns a
 * transport error or a status other than 200 into a non-fatal test failure, so the calling test
 * goes on with an empty string.
 */
#include "support/emulator_control.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace xfr::e2e {

std::string EmulatorControl(const std::string& base, const std::string& method,
                            const std::string& path, const std::string& json,
                            const std::string& ca) {
  httplib::Client c(base);
  if (!ca.empty()) c.set_ca_cert_path(ca.c_str());
  c.set_connection_timeout(5, 0);
  c.set_read_timeout(10, 0);
  // Any method other than GET, PUT and DELETE goes out as a POST; GET and DELETE ignore json.
  auto res = method == "GET"      ? c.Get(path.c_str())
             : method == "PUT"    ? c.Put(path.c_str(), json, "application/json")
             : method == "DELETE" ? c.Delete(path.c_str())
                                  : c.Post(path.c_str(), json, "application/json");
  if (!res || res->status != 200) {
    ADD_FAILURE() << method << " " << base << path << " was not taken: "
                  << (res ? res->body : httplib::to_string(res.error()));
    return "";
  }
  return res->body;
}

}  // namespace xfr::e2e
