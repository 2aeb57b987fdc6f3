#pragma once
// Turns the resolved connection settings into what talking to the service
// needs. ExtractRegion derives a region id from the endpoint for the agent
// deployment command.
#include <memory>
#include <string>
#include <string_view>

#include "cli/settings.h"
#include "service/client.h"

namespace xfr::cli {

// One initialised service client from the resolved settings. Fails tagged
// "EmptyAccessId", "EmptyAccessSecret", "EmptyDomain" (checked in this order),
// "InvalidDomain" or "NewClientErr". The endpoint's "http://" or "https://"
// prefix picks the protocol (https when there is none) and is removed; what
// remains must be a host and an optional port: a path, query, fragment or user
// part (or another scheme) is refused, its password never quoted.
// `transport` replaces the HTTP transport (tests); null keeps the real one.
std::unique_ptr<service::Client> NewClient(const BaseOptions& options,
                                           pipeline::Transport* transport = nullptr);

// The first dot-separated label of the endpoint's host name ("cn-east" of
// "https://cn-east.example.com:8443/x"); a scheme-less input is split as a
// whole. Fails tagged "InvalidDomain" with "<input> - <host>" when there is no
// dot to split at.
std::string ExtractRegion(std::string_view input);

}  // namespace xfr::cli
