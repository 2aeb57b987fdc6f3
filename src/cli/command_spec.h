#pragma once
// What the frame knows of a command before it builds it: its name, its short
// description, how many positional arguments it takes, and how to build it.
// The commands themselves live above the frame; the entry point hands their
// registry to it.
#include <memory>
#include <span>
#include <string_view>

#include "cli/parser.h"

namespace xfr::cli {

struct BaseOptions;

struct CommandSpec {
  std::string_view name;
  std::string_view short_desc;
  ArgRule args;
  // Makes the command over a fresh options record bound to the run's shared
  // settings: its flags registered, its pre-run and run steps set.
  std::unique_ptr<Command> (*build)(const CommandSpec& spec, BaseOptions& base);
};

// The commands in the order help lists them.
using Registry = std::span<const CommandSpec* const>;

}  // namespace xfr::cli
