#pragma once
// The request/response interceptor installed in every service client: settles
// region and host, writes the XML body, adds the standard headers, folds query
// markers out of the path and signs (ModifyRequest); turns error answers, and
// any answer but a 2xx, into failures (ModifyResponse). A good answer goes on
// as it came, for the service client to read.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "pipeline/api_client.h"

namespace xfr::gateway {

using Clock = std::function<std::chrono::system_clock::time_point()>;

class Gateway : public pipeline::ClientInterface {
 public:
  explicit Gateway(Clock clock = std::chrono::system_clock::now) : clock_(std::move(clock)) {}

  void ModifyConfiguration(pipeline::InterceptorContext& context,
                           pipeline::AttributeMap& attributes) override;
  void ModifyRequest(pipeline::InterceptorContext& context,
                     pipeline::AttributeMap& attributes) override;
  void ModifyResponse(pipeline::InterceptorContext& context,
                      pipeline::AttributeMap& attributes) override;

 private:
  Clock clock_;
};

std::string GetRegionIdFromEndpoint(std::string_view endpoint);
// Throws InvalidArgument when a user id that would become part of the host is
// not a host label, so no input can aim a signed request at another host.
std::string GetHost(std::string_view endpoint_type, std::string_view bucket_name,
                    std::string_view endpoint, const pipeline::InterceptorContext& context);
// "Tue, 03 Jun 2025 08:09:10 GMT".
std::string HttpDate(std::chrono::system_clock::time_point now);

}  // namespace xfr::gateway
