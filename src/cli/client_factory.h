#pragma once
// Turns the resolved connection settings into what talking to the service
// needs. ExtractRegion derives a region id from the endpoint for the agent
// deployment command.
#include <string>
#include <string_view>

namespace xfr::cli {

// The first dot-separated label of the endpoint's host name ("cn-east" of
// "https://cn-east.example.com:8443/x"); a scheme-less input is split as a
// whole. Fails tagged "InvalidDomain" with "<input> - <host>" when there is no
// dot to split at.
std::string ExtractRegion(std::string_view input);

}  // namespace xfr::cli
