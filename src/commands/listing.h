#pragma once
// What the four list commands share: the page and output flags, and their
// resolution against the --config-path file.
#include "commands/command.h"

namespace xfr::commands {

// --marker, --count, --detail, --json, --text.
template <class Options>
void DefinePageFlags(Command& cmd, Options& o) {
  cli::RegisterStringVarPlus(cmd, "marker", o.Config.Marker, "start listing after this marker");
  cli::RegisterInt32VarPlus(cmd, "count", o.Config.Count, "page size");
  cli::RegisterBoolVarPlus(cmd, "detail", o.Detail, "print the full records");
  cli::RegisterBoolVarPlus(cmd, "json", o.Json, "print a JSON envelope");
  cli::RegisterBoolVarPlus(cmd, "text", o.Text, "print a text table (the default)");
}

inline constexpr const char* kNameFilterHelp =
    "keep names matching the pattern (a * at either end)";
inline constexpr const char* kCreateTimeFilterHelp =
    "keep records created in START>END[,START>END...] (UTC)";

// Marker and count from the flags or the file; the output switches come from
// the command line only. `file` is a fresh request record of the command's type.
template <class Options, class Request>
void ResolvePage(Options& o, Request& file) {
  cli::LoadConfig(o.Base->ConfigPath, file);
  cli::CheckoutStringVar(o.Config.Marker, file.Marker);
  cli::CheckoutInt32Var(o.Config.Count, file.Count);
  if (cli::IsEnabled(o.Json) && cli::IsEnabled(o.Text))
    throw cli::ErrorfPlus("--json and --text cannot be exists at the same time", "InvalidArgument");
}

// A filter given nowhere becomes absent.
inline void DropUnset(std::optional<std::string>& filter) {
  cli::CheckoutStringVar(filter, std::nullopt);
}

}  // namespace xfr::commands
