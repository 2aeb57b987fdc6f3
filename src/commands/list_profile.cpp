// list-profile: the configuration file and the named profiles beside it, with
// the endpoint, user id and masked key id each holds, and which one a run
// would use. It reads the files only: nothing is resolved, so it works while
// the selected profile is missing or another one is broken.
#include <algorithm>
#include <filesystem>
#include <ostream>

#include "commands/command.h"
#include "core/files.h"
#include "core/mask.h"
#include "output/table.h"

namespace xfr::commands {

namespace list_profile {
namespace {

// How the configuration file itself is named among the profiles; no profile
// name can hold parentheses.
constexpr const char* kDefaultName = "(default)";

struct ProfileRow {
  std::string Name;
  bool Selected = false;
  std::string Endpoint;
  std::string Userid;
  std::string AccessKeyId;  // masked
  std::string Path;
  std::string Problem;  // why the file could not be read; "" when it could

  static constexpr auto Fields() {
    using R = ProfileRow;
    return codec::FieldList{codec::Field("Name", &R::Name), codec::Field("Selected", &R::Selected),
                            codec::Field("Endpoint", &R::Endpoint),
                            codec::Field("Userid", &R::Userid),
                            codec::Field("AccessKeyId", &R::AccessKeyId),
                            codec::Field("Path", &R::Path), codec::Field("Problem", &R::Problem)};
  }
};

struct Options {
  cli::BaseOptions* Base = nullptr;
  std::optional<bool> Json;
};

void Define(Command& c, Options& o) {
  cli::RegisterBoolVarPlus(c, "json", o.Json, "print a JSON envelope instead of the table");
  c.resolves_own_settings = true;
}

void Resolve(Options&, const Args&, RunContext&) {}

ProfileRow ReadRow(std::string name, const std::string& path) {
  ProfileRow row;
  row.Name = std::move(name);
  row.Path = path;
  try {
    cli::BaseOptions file;
    if (auto text = ReadInputFile(path, /*absent_ok=*/true)) {
      cli::DecodeConfigFile(*text, file);
    } else {
      row.Problem = "no such file";
    }
    row.Endpoint = MaskUrlPasswords(file.Endpoint);
    row.Userid = file.Userid;
    row.AccessKeyId = cli::MaskKeyId(file.AccessKeyId);
  } catch (const std::exception& e) {
    row.Problem = cli::FailureText(e);
  }
  return row;
}

// The names of the profiles in `folder`, sorted: its regular files (or links
// to them) whose names a profile may have. Editor backups and other files
// beside them are passed over.
std::vector<std::string> ProfileNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(
           std::filesystem::u8path(folder), ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const std::u8string raw = entry.path().filename().u8string();
    std::string name(raw.begin(), raw.end());
    if (cli::ProfileNameFault(name).empty()) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

void Run(Options& o, RunContext& ctx) {
  const cli::ConfigFile selected = cli::SelectConfigFile(ctx);
  std::vector<ProfileRow> rows;
  const std::string default_path = cli::GetConfigFilePath(ctx);
  if (!default_path.empty()) {
    rows.push_back(ReadRow(kDefaultName, default_path));
    rows.back().Selected = selected.profile.empty();
  }
  const std::string folder = cli::GetProfileFolder(ctx);
  std::vector<std::string> names;
  if (!folder.empty()) names = ProfileNames(folder);
  // A selected profile that is missing is listed too, with why it cannot be used.
  if (!selected.profile.empty() &&
      std::find(names.begin(), names.end(), selected.profile) == names.end()) {
    names.insert(std::lower_bound(names.begin(), names.end(), selected.profile), selected.profile);
  }
  for (const std::string& name : names) {
    rows.push_back(ReadRow(name, JoinPath(folder, name)));
    rows.back().Selected = name == selected.profile;
  }
  if (cli::IsEnabled(o.Json)) {
    cli::PrintSucResp(ctx, rows, 200);
    return;
  }
  cli::StructPrinter sp(*ctx.out);
  cli::PrintStructsAlignedWithTab(sp, rows);
  ctx.out->flush();
}

}  // namespace
}  // namespace list_profile

extern const CommandSpec kListProfile{
    "list-profile", "list the configuration file and the named profiles", ArgRule::None,
    Bind<list_profile::Options, list_profile::Define, list_profile::Resolve, list_profile::Run>};

}  // namespace xfr::commands
