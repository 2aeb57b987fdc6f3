// doctor: why requests would fail, before they fail. It looks at the
// settings and where each came from, the configuration file and the command
// log, then (unless --offline) sends one signed read that changes nothing and
// reports what the exchange met: the proxy, the name, the connection, TLS and
// the certificate, the service's clock, and what the service made of the
// credentials. Every check is bounded by the run's wait limits. The verdicts
// are diagnosis.cpp's.
#include <ostream>

#include "cli/client_factory.h"
#include "cli/command_log.h"
#include "cli/root.h"
#include "commands/command.h"
#include "commands/diagnosis.h"
#include "core/files.h"
#include "core/mask.h"
#include "gateway/gateway.h"
#include "pipeline/api_client.h"
#include "pipeline/retry.h"
#include "pipeline/transport_curl.h"

namespace xfr::commands {

namespace doctor {
namespace {

using diagnosis::CheckRow;
using diagnosis::kFail;
using diagnosis::kOk;
using diagnosis::kSkip;
using diagnosis::kWarn;

// Run dereferences Base without a test, so it must point at the settings before Run is called. The
// two flags stay empty when not given, and Run asks cli::IsEnabled about them.
struct Options {
  cli::BaseOptions* Base = nullptr;
  std::optional<bool> Json;
  std::optional<bool> Offline;
};

void Define(Command& c, Options& o) {
  cli::RegisterBoolVarPlus(c, "json", o.Json, "print one JSON envelope instead of the report");
  cli::RegisterBoolVarPlus(c, "offline", o.Offline,
                           "check the settings and files only; send nothing");
  c.resolves_own_settings = true;
  c.reports_command_log = true;
}

// Nothing is resolved ahead of time: Run reads the settings itself, so that a missing or
// unreadable one becomes a row in the report instead of ending the command.
void Resolve(Options&, const Args&, RunContext&) {}

// A variable that is unset and one that is set to nothing look the same to the callers.
std::string Env(const char* name) { return pipeline::ProcessEnv(name).value_or(""); }

// Rows are kept in the order they are added, and both kinds of output follow that order.
struct Report {
  std::vector<CheckRow> rows;
  void Add(std::string check, const char* result, std::string found, std::string advice = "") {
    rows.push_back({std::move(check), result, std::move(found), std::move(advice)});
  }
};

// "https" or "http", and the host the endpoint names (without its port).
struct Target {
  // An endpoint written without a scheme is taken as https.
  std::string protocol = "https";
  std::string host;
};

// Splits without validating: "gw:8080/x?y" gives https and "gw". An empty endpoint gives an empty
// host.
Target TargetOf(std::string endpoint) {
  Target t;
  if (endpoint.starts_with("http://")) {
    t.protocol = "http";
    endpoint.erase(0, 7);
  } else if (endpoint.starts_with("https://")) {
    endpoint.erase(0, 8);
  }
  // The path, query and fragment go first, since a colon in them would be mistaken for the one
  // before the port by the search from the end below.
  endpoint = endpoint.substr(0, endpoint.find_first_of("/?#"));
  if (!endpoint.empty() && endpoint[0] == '[') {
    // A bracketed IPv6 address holds colons of its own, so it is cut at the bracket: in
    // "[::1]:443" the bracket closes at index 4, and the three characters from index 1 give "::1".
    t.host = endpoint.substr(1, endpoint.find(']') - 1);
  } else {
    // Without a port rfind returns npos, and substr then keeps the whole text.
    t.host = endpoint.substr(0, endpoint.rfind(':'));
  }
  return t;
}

// A region given outright wins; otherwise it is derived from the endpoint with its scheme removed.
// The work is done on a copy, so the settings stay as they were. SettingRows and the credentials
// row both use this, and so name the same region.
std::string RegionOf(const cli::BaseOptions& b) {
  if (!b.RegionId.empty()) return b.RegionId;
  std::string endpoint = b.Endpoint;
  if (auto at = endpoint.find("://"); at != std::string::npos) endpoint.erase(0, at + 3);
  return gateway::GetRegionIdFromEndpoint(endpoint);
}

std::string Sourced(const std::string& value, const std::string& source) {
  return value + " (" + (source.empty() ? "default" : source) + ")";
}

// Reports each setting with its source. A missing endpoint, key id or secret fails, while a
// missing user id only warns. Passwords inside the endpoint URL and the key id are masked before
// they reach a row.
void SettingRows(Report& r, const cli::BaseOptions& b, const cli::SettingSources& src,
                 const std::string& config_path) {
  const std::string where = "give the flag, set it in " +
                            (config_path.empty() ? std::string("the configuration file")
                                                 : config_path) +
                            " (" + cli::kProgramName + " auth-config) or set the variable";
  if (b.Endpoint.empty()) {
    r.Add("endpoint", kFail, "not set", where + " (--endpoint, Endpoint, XFR_ENDPOINT)");
  } else {
    r.Add("endpoint", kOk, Sourced(MaskUrlPasswords(b.Endpoint), src.Endpoint));
  }
  if (b.Userid.empty()) {
    r.Add("user id", kWarn, "not set: requests carry no user id",
          where + " (--userid, Userid, XFR_USERID)");
  } else {
    r.Add("user id", kOk, Sourced(b.Userid, src.Userid));
  }
  if (b.AccessKeyId.empty()) {
    r.Add("access key id", kFail, "not set", where + " (--access-key-id, AccessKeyId, XFR_ACCESSKEYID)");
  } else {
    r.Add("access key id", kOk, Sourced(cli::MaskKeyId(b.AccessKeyId), src.AccessKeyId));
  }
  // The secret itself is never shown: only that it is there, and from where.
  if (b.AccessKeySecret.empty()) {
    r.Add("access key secret", kFail, "not set",
          where + " (--access-key-secret, AccessKeySecret, XFR_ACCESSKEYSECRET)");
  } else {
    r.Add("access key secret", kOk, Sourced("set", src.AccessKeySecret));
  }
  r.Add("region", kOk,
        RegionOf(b) + (b.RegionId.empty() ? " (from the endpoint)" : " (flag --regionid)"));
  const std::string extra = Env("KESTREL_CLOUD_USER_AGENT");
  std::string agent = pipeline::DefaultUserAgent();
  if (!extra.empty()) agent += " " + extra;
  // The agent text is tested before it is shown, and the failing row names only the variable, so a
  // control character never reaches the terminal from here.
  if (pipeline::FirstControlCharacter(agent)) {
    r.Add("user agent", kFail, "KESTREL_CLOUD_USER_AGENT holds a control character",
          "remove it from KESTREL_CLOUD_USER_AGENT");
  } else {
    r.Add("user agent", kOk,
          Sourced(agent, extra.empty() ? "" : "with variable KESTREL_CLOUD_USER_AGENT"));
  }
  // Reading the limits or the number of attempts can throw on a bad value. Caught here, that
  // becomes one failed row and the remaining checks still run.
  try {
    const pipeline::WaitLimits limits = pipeline::GetWaitLimits(pipeline::ProcessEnv);
    const int attempts =
        pipeline::ParseMaxAttempts(pipeline::ProcessEnv(pipeline::kMaxAttemptsVariable));
    // Zero stands for no limit. The variable's name is added only when it is set, so a limit of 10
    // reads "10 s" by default and "10 s (NAME)" when the variable NAME supplied it.
    auto limit = [](int64_t s, const char* variable) {
      std::string text = s == 0 ? "none" : std::to_string(s) + " s";
      return text + (Env(variable).empty() ? "" : std::string(" (") + variable + ")");
    };
    r.Add("timeouts", kOk,
          "connecting " + limit(limits.connect_seconds, pipeline::kConnectLimitVariable) +
              ", silence " + limit(limits.stall_seconds, pipeline::kStallLimitVariable) +
              ", whole request " + limit(limits.request_seconds, pipeline::kRequestLimitVariable) +
              "; " + std::to_string(attempts) + (attempts == 1 ? " attempt" : " attempts") +
              " per request" +
              (Env(pipeline::kMaxAttemptsVariable).empty()
                   ? ""
                   : std::string(" (") + pipeline::kMaxAttemptsVariable + ")"));
  } catch (const std::exception& e) {
    r.Add("timeouts", kFail, cli::FailureMessage(e),
          "set it to a whole number (seconds for the time limits)");
  }
}

// The profile row (when XFR_PROFILE is set) and the file the settings come
// from; an empty path when there is none to read.
cli::ConfigFile ProfileRow(Report& r, RunContext& ctx) {
  const std::string profile = ctx.Env(cli::kProfileVariable);
  try {
    // Selecting comes before the ok row is added: if it throws, only the failing row stands for
    // the profile.
    cli::ConfigFile file = cli::SelectConfigFile(ctx);
    if (!profile.empty()) r.Add("profile", kOk, profile + " (" + cli::kProfileVariable + ")");
    return file;
  } catch (const std::exception& e) {
    r.Add("profile", kFail, cli::FailureMessage(e),
          std::string("set ") + cli::kProfileVariable + " to the name of a profile (" +
              cli::kProgramName + " list-profile lists them)");
    // The empty path returned here, together with a profile name that is set, is how FileRows
    // knows that the profile was at fault and that it should not report the same failure again.
    return {};
  }
}

void FileRows(Report& r, RunContext& ctx, const cli::BaseOptions& b, const cli::ConfigFile& file,
              const std::exception_ptr& file_failure) {
  const std::string profile = ctx.Env(cli::kProfileVariable);
  if (file_failure) {
    try {
      // An exception_ptr cannot be read directly; throwing it again is the way to get at its
      // message.
      std::rethrow_exception(file_failure);
    } catch (const std::exception& e) {
      // A bad profile name is the row above; this one is the file's.
      if (file.path.empty() && !profile.empty()) {
        r.Add("configuration file", kSkip, "no file: the profile cannot be used");
      } else {
        std::string why = cli::FailureMessage(e);
        // The path is put in front only when the message does not hold it already, so that it is
        // not told twice.
        if (!file.path.empty() && why.find(file.path) == std::string::npos)
          why = file.path + ": " + why;
        // Advice depends on whether a file exists to be mended. A named profile whose file is
        // absent is told to create it or choose another; the other cases are told to mend or
        // rewrite the file.
        r.Add("configuration file", kFail, why,
              file.profile.empty() || Exists(file.path)
                  ? "mend the file or write it anew (" + std::string(cli::kProgramName) +
                        " auth-config)"
                  : std::string("make it (") + cli::kProgramName + " auth-config with " +
                        cli::kProfileVariable + "=" + file.profile +
                        ") or choose another profile");
      }
    }
  } else if (file.path.empty()) {
    r.Add("configuration file", kWarn,
          "none: there is no home directory (HOME, USERPROFILE) to hold one",
          "set HOME to a folder of your own");
  } else {
    bool there = false;
    try {
      there = Exists(file.path);
    } catch (const std::exception&) {
    }
    if (!there) {
      r.Add("configuration file", kOk,
            file.path + " is not there; the settings come from flags and variables");
    } else {
      std::string others;
      try {
        others = OthersWhoMayRead(file.path);
      } catch (const std::exception& e) {
        // When the permissions cannot be read, the non-empty text leads to the warning below, so
        // an unknown state is not reported as private.
        others = "unknown (" + cli::FailureMessage(e) + ")";
      }
      if (others.empty()) {
        r.Add("configuration file", kOk, file.path + ": read; only its owner may read it");
      } else {
#if defined(_WIN32)
        const std::string fix = "remove every account but your own from the file's access list";
#else
        const std::string fix = "chmod 600 " + file.path;
#endif
        r.Add("configuration file", kWarn,
              file.path + ": read, but " + others + " may read it, and it holds the secret", fix);
      }
    }
  }
  // Without a log folder there is no row at all. Nothing is written here: the verdict comes from
  // what the run recorded in ctx.command_log_failure.
  if (!b.LogDir.empty()) {
    const std::string log = JoinPath(b.LogDir, cli::kCommandLogFile);
    if (ctx.command_log_failure.empty()) {
      r.Add("command log", kOk, log + ": this run's line was appended");
    } else {
      r.Add("command log", kFail, ctx.command_log_failure,
            "give --log-dir a folder this user may write");
    }
  }
}

// Why the proxy `facts` used (or none) was chosen for `target`.
std::string ProxyReason(const Target& target, const std::string& proxy) {
  const bool https = target.protocol == "https";
  const std::vector<const char*> names = https ? std::vector<const char*>{"HTTPS_PROXY", "https_proxy"}
                                               : std::vector<const char*>{"HTTP_PROXY", "http_proxy"};
  // The first variable that is not empty wins, the upper-case name before the lower-case one.
  const char* named = nullptr;
  for (const char* n : names) {
    if (!Env(n).empty()) {
      named = n;
      break;
    }
  }
  if (!proxy.empty()) return named ? std::string("from ") + named : "from the settings";
  // A proxy variable is set and yet no proxy was used, which is put down to NO_PROXY.
  if (named) return std::string(named) + " is set, but NO_PROXY lists the host";
  return std::string("neither ") + names[0] + " nor " + names[1] + " is set";
}

std::string TrustedRoots(const Target& target) {
  if (target.protocol != "https") return "";
  std::string roots = "the system's store";
  if (!Env("SSL_CERT_FILE").empty()) roots += ", SSL_CERT_FILE " + Env("SSL_CERT_FILE");
  if (!Env("SSL_CERT_DIR").empty()) roots += ", SSL_CERT_DIR " + Env("SSL_CERT_DIR");
  return roots;
}

// Sends the one signed read and adds the network, clock and credentials rows. The network rows
// come from facts, which the transport fills in; the credentials row comes from what the call
// returned or threw.
void NetworkRows(Report& r, RunContext& ctx, const cli::BaseOptions& b) {
  // Declared before the transport that is given its address, so it is destroyed after it. The
  // client comes last for the same reason, as it works through the transport.
  pipeline::ConnectionFacts facts;
  std::unique_ptr<pipeline::CurlTransport> own;
  // A transport supplied by the context is used as it is and is not asked to observe, so facts are
  // then not filled in.
  pipeline::Transport* transport = ctx.transport;
  if (transport == nullptr) {
    // DEBUG=tovi traces the diagnosis' request like any other.
    own = std::make_unique<pipeline::CurlTransport>(
        pipeline::TraceSwitch(pipeline::ProcessEnv("DEBUG")) ? ctx.out : nullptr,
        pipeline::ProcessEnv);
    own->Observe(&facts);
    transport = own.get();
  }
  std::unique_ptr<service::Client> client;
  try {
    client = cli::NewClient(b, transport);
  } catch (const std::exception& e) {
    r.Add("request", kFail, "no request can be made: " + cli::FailureMessage(e),
          "mend the settings above");
    // With no client there was no exchange, so the network, clock and credentials rows are left
    // out altogether.
    return;
  }
  diagnosis::ReadOutcome outcome;
  try {
    service::ListTunnelRequest look;
    // One entry is enough: the check cares whether the read is accepted, not what it lists.
    look.Count = 1;
    client->ListTunnel(b.Userid, look);
    outcome.answered = outcome.accepted = true;
  } catch (const Error& e) {
    outcome.message = cli::FailureMessage(e);
    // Only an error that carries the service's own details counts as answered. Any other Error,
    // such as a broken connection, leaves answered false, and CredentialRow turns that into a
    // skip.
    if (const ServiceErrorInfo* s = e.ServiceError()) {
      outcome.answered = true;
      outcome.code = s->Code;
      outcome.status = s->StatusCode;
    }
  } catch (const std::exception& e) {
    outcome.message = cli::FailureMessage(e);
  }
  // An interrupt can surface above as an ordinary failed request. Testing for it before any row is
  // judged keeps the user's own interruption from being reported as a network fault.
  if (const int signal = InterruptSignal()) throw cli::InterruptedError(signal);

  const Target target = TargetOf(b.Endpoint);
  if (facts.attempted) {
    // The host that was really contacted is preferred, and goes through TargetOf to lose its port:
    // certificate names and the address test both need the bare host.
    const std::string host = facts.host.empty() ? target.host : TargetOf(facts.host).host;
    for (CheckRow& row : diagnosis::NetworkRows(facts, target.protocol, host,
                                                ProxyReason(target, facts.proxy),
                                                TrustedRoots(target))) {
      r.rows.push_back(std::move(row));
    }
  }
  const bool skewed = outcome.code == "RequestTimeTooSkewed";
  // A refusal for skew gets a clock row even when no status was observed; ClockRow can then still
  // fail it without a time from the service.
  if (facts.status_code != 0 || skewed) {
    r.rows.push_back(diagnosis::ClockRow(facts.date_header, facts.answered_at, skewed));
  } else {
    r.Add("clock", kSkip, "not measured: no answer came");
  }
  r.rows.push_back(
      diagnosis::CredentialRow(outcome, b, RegionOf(b)));
}

// Row.Result is a string, so this compares the text and not the pointers; each match adds one.
size_t Count(const Report& r, const char* result) {
  size_t n = 0;
  for (const CheckRow& row : r.rows) n += row.Result == result;
  return n;
}

void PrintText(RunContext& ctx, const Report& r) {
  // The widest check name sets the column. With "configuration file" at 18 characters, "proxy" is
  // followed by 15 spaces and the findings start at column 26, where the advice lines are indented
  // to as well.
  size_t width = 0;
  for (const CheckRow& row : r.rows) width = std::max(width, row.Check.size());
  std::string out;
  for (const CheckRow& row : r.rows) {
    // The result column is six wide. A result longer than six characters would make this unsigned
    // subtraction wrap around, so a new verdict word must stay short.
    out += row.Result + std::string(6 - row.Result.size(), ' ') + row.Check +
           std::string(width - row.Check.size() + 2, ' ') + row.Found + "\n";
    if (!row.Advice.empty() && row.Result != kOk)
      out += std::string(6 + width + 2, ' ') + "-> " + row.Advice + "\n";
  }
  out += std::to_string(r.rows.size()) + " checks: " + std::to_string(Count(r, kOk)) + " ok, " +
         std::to_string(Count(r, kWarn)) + " to look at, " + std::to_string(Count(r, kFail)) +
         " failed, " + std::to_string(Count(r, kSkip)) + " not reached\n";
  *ctx.out << out << std::flush;
}

// Filled by position in Run, so the order of the members matters there; Fields gives the names
// they carry in the output.
struct Summary {
  std::vector<CheckRow> Checks;
  int64_t Ok = 0;
  int64_t Warned = 0;
  int64_t Failed = 0;
  int64_t Skipped = 0;

  static constexpr auto Fields() {
    using R = Summary;
    return codec::FieldList{codec::Field("Checks", &R::Checks), codec::Field("Ok", &R::Ok),
                            codec::Field("Warned", &R::Warned), codec::Field("Failed", &R::Failed),
                            codec::Field("Skipped", &R::Skipped)};
  }
};

// The settings are read first, then the rows are added in the order of the report. ProfileRow must
// run before SettingRows and FileRows, because both need the path it returns.
void Run(Options& o, RunContext& ctx) {
  Report r;
  cli::SettingSources sources;
  std::exception_ptr file_failure;
  // Passing file_failure lets a failure to read the file be handed back, to be told by FileRows,
  // while the sources record where each setting came from.
  cli::CheckoutBaseOption(ctx, *o.Base, &sources, &file_failure);
  const cli::ConfigFile file = ProfileRow(r, ctx);
  SettingRows(r, *o.Base, sources, file.path);
  FileRows(r, ctx, *o.Base, file, file_failure);
  if (!cli::IsEnabled(o.Offline)) NetworkRows(r, ctx, *o.Base);

  const size_t failed = Count(r, kFail);
  if (!cli::IsEnabled(o.Json)) {
    PrintText(ctx, r);
    // The report said what failed; the status tells a script.
    if (failed > 0) ctx.exit_status = 1;
    return;
  }
  // In JSON mode failures leave as an exception instead of a success envelope with failures
  // inside. All failed rows are joined into its message, for example "2 of 14 checks failed: " and
  // then each check with its finding and advice, parted by semicolons.
  if (failed > 0) {
    std::string list;
    for (const CheckRow& row : r.rows) {
      if (row.Result != kFail) continue;
      list += (list.empty() ? "" : "; ") + row.Check + ": " + row.Found;
      if (!row.Advice.empty()) list += " (" + row.Advice + ")";
    }
    throw cli::ErrorfPlus(std::to_string(failed) + " of " + std::to_string(r.rows.size()) +
                              " checks failed: " + list,
                          "DoctorFoundFailures");
  }
  // Failed is a plain 0 because a run with failures has already thrown above.
  Summary s{r.rows, static_cast<int64_t>(Count(r, kOk)), static_cast<int64_t>(Count(r, kWarn)),
            0, static_cast<int64_t>(Count(r, kSkip))};
  cli::PrintSucResp(ctx, s, 200);
}

}  // namespace
}  // namespace doctor

// A const object at namespace scope is private to its source file by default; extern lets other
// files refer to this one.
extern const CommandSpec kDoctor{
    "doctor", "check settings, files, network, clock and credentials", ArgRule::None,
    Bind<doctor::Options, doctor::Define, doctor::Resolve, doctor::Run>};

}  // namespace xfr::commands
