// xfr-emulator: a local stand-in for the migration service, for trying the
// command-line tool out offline and for the end-to-end tests.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

#include "core/error.h"
#include "server.h"

namespace {

// The defaults and ranges in this text are repeated by hand in main's calls of number and get, so
// a change to one needs the other.
constexpr const char* kUsage = R"(Usage: xfr-emulator [options]

A local migration service on 127.0.0.1. Prints the port it listens on as the
first line of standard output and serves until SIGINT or SIGTERM.

Options:
  --port N               port to listen on; 0 (the default) picks a free one
  --data-root DIR        directory that local addresses live in
                         (default ./xfr-emulator-data; created when missing)
  --state FILE           keep the state in this SQLite file (default: memory)
  --access-key-id ID     key id that requests must be signed with
                         (or XFR_EMULATOR_ACCESS_KEY_ID, else XFR_ACCESSKEYID)
  --access-key-secret S  its secret
                         (or XFR_EMULATOR_ACCESS_KEY_SECRET, else XFR_ACCESSKEYSECRET)
  --userid ID            user id the host may carry ("<userid>.<endpoint>")
                         (or XFR_USERID)
  --region R             region of the signatures (default cn-hangzhou)
  --step-ms N            time of each job run phase in ms (default 20)
  --tls-cert FILE        serve HTTPS with this PEM certificate ...
  --tls-key FILE         ... and this PEM key
  --threads N            request threads (default 32)
  --keep-alive-s N       seconds a kept-alive connection may stay idle (default 30)
  --seed-jobs N          preload N jobs (seed-job-0000001, ...) between the local
                         addresses seed-src and seed-dst before serving
  --clock-offset-s N     run the service's clock N seconds off the machine's, for
                         the Date header and the signature's time check
                         (-864000 to 864000, default 0)
  --max-skew-s N         refuse requests signed more than N seconds away from the
                         service's clock (RequestTimeTooSkewed; 1 to 86400,
                         default 900)
  --help                 this text

Overwrite modes of jobs: always (also when absent), never, lastmodified.
Control path (unsigned, loopback only): /__emulator/faults, /__emulator/clock,
/__emulator/seed, /__emulator/stats, /__emulator/reset, /__emulator/health.
)";

// Unset and empty variables both come back as "", which lets the key fallbacks in main treat them
// alike. Building a string from getenv's null would be undefined.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Writes to standard error, because the first line of standard output is reserved for the port.
// The result is the exit status for main to return.
int Fail(const std::string& text) {
  std::cerr << "xfr-emulator: " << text << "\n";
  return 2;
}

}  // namespace

// Collects the options as text, checks them into ServerOptions, then serves until a signal comes.
// Exits with 0 after the help text or a signal, and with 2 when an option or the server fails.
int main(int argc, char** argv) {
  std::map<std::string, std::string> opts;
  static const char* kValued[] = {"--port", "--data-root", "--state", "--access-key-id",
                                  "--access-key-secret", "--userid", "--region", "--step-ms",
                                  "--tls-cert", "--tls-key", "--threads",
                                  "--keep-alive-s", "--seed-jobs", "--clock-offset-s",
                                  "--max-skew-s"};
  // Arguments are read left to right, so --help takes effect only if no earlier argument was
  // refused.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    std::string value;
    bool has_value = false;
    // Splits at the first "=" only: "--state=a=b" gives the option --state and the value "a=b".
    // The value is taken before arg is cut down to the name.
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
      has_value = true;
    }
    bool known = false;
    for (const char* name : kValued) known = known || arg == name;
    if (!known) return Fail("unknown option " + arg + " (see --help)");
    // The next argument is taken as it is, even with a leading dash, so "--clock-offset-s -5"
    // works. has_value keeps "--state=" (an empty value) apart from a missing one.
    if (!has_value) {
      if (i + 1 >= argc) return Fail(arg + " needs a value");
      value = argv[++i];
    }
    // A repeated option overwrites the earlier value, so the last one wins.
    opts[arg] = value;
  }
  // The fallback serves only for an option that was not given: "--userid=" yields an empty id even
  // when XFR_USERID is set.
  auto get = [&](const char* name, const std::string& fallback = "") {
    auto it = opts.find(name);
    return it != opts.end() ? it->second : fallback;
  };
  // An empty text counts as absent and gives the fallback, which is not checked against the range.
  // On a false result out may hold an unusable number, so callers must stop there.
  auto number = [&](const char* name, long lo, long hi, long fallback, long& out) {
    std::string text = get(name);
    if (text.empty()) {
      out = fallback;
      return true;
    }
    char* end = nullptr;
    out = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number: for "20ms" parsing ends at the "m" and the value is
    // refused. A number too big for long is clamped by strtol to the limit of the type, which lies
    // outside the ranges used below.
    return *end == '\0' && out >= lo && out <= hi;
  };

  xfr::emulator::ServerOptions options;
  long port = 0, step = 0, threads = 0, keep_alive = 0, seed_jobs = 0, clock_offset = 0,
       max_skew = 0;
  if (!number("--port", 0, 65535, 0, port)) return Fail("--port must be from 0 to 65535");
  if (!number("--step-ms", 0, 3600000, 20, step)) return Fail("--step-ms must be 0 or more");
  if (!number("--threads", 1, 256, 32, threads)) return Fail("--threads must be from 1 to 256");
  if (!number("--keep-alive-s", 1, 3600, 30, keep_alive))
    return Fail("--keep-alive-s must be from 1 to 3600");
  if (!number("--seed-jobs", 0, xfr::emulator::Service::kMaxSeedJobs, 0, seed_jobs))
    return Fail("--seed-jobs must be from 0 to " +
                std::to_string(xfr::emulator::Service::kMaxSeedJobs));
  // Ten days either way: far enough for any test of a skewed clock.
  if (!number("--clock-offset-s", -864000, 864000, 0, clock_offset))
    return Fail("--clock-offset-s must be a whole number from -864000 to 864000");
  if (!number("--max-skew-s", 1, 86400, 900, max_skew))
    return Fail("--max-skew-s must be from 1 to 86400");
  // The ranges checked above all fit an int, so these casts lose nothing.
  options.port = static_cast<int>(port);
  options.step = std::chrono::milliseconds(step);
  options.threads = static_cast<int>(threads);
  options.keep_alive_seconds = static_cast<int>(keep_alive);
  options.seed_jobs = seed_jobs;
  options.clock_offset_seconds = clock_offset;
  options.data_root = get("--data-root", "xfr-emulator-data");
  options.state_file = get("--state");
  options.tls_cert = get("--tls-cert");
  options.tls_key = get("--tls-key");
  // The command line comes first, then the emulator's own variable, then the shared one. An empty
  // variable falls through to the next, but an empty option does not and ends in the check below.
  options.auth.access_key_id =
      get("--access-key-id", !Env("XFR_EMULATOR_ACCESS_KEY_ID").empty()
                                 ? Env("XFR_EMULATOR_ACCESS_KEY_ID")
                                 : Env("XFR_ACCESSKEYID"));
  options.auth.access_key_secret =
      get("--access-key-secret", !Env("XFR_EMULATOR_ACCESS_KEY_SECRET").empty()
                                     ? Env("XFR_EMULATOR_ACCESS_KEY_SECRET")
                                     : Env("XFR_ACCESSKEYSECRET"));
  options.auth.userid = get("--userid", Env("XFR_USERID"));
  options.auth.region = get("--region", "cn-hangzhou");
  options.auth.max_skew = std::chrono::seconds(max_skew);
  if (options.auth.access_key_id.empty() || options.auth.access_key_secret.empty())
    return Fail("an access key id and secret are required (--access-key-id, --access-key-secret)");

  // The signals are taken by sigwait below, not by whichever thread they hit.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked before the server exists, because new threads inherit the mask of the thread that
  // makes them. A signal that arrives before sigwait stays pending and is not lost.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a connection the client has closed then fails with an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  try {
    xfr::emulator::Server server(options);
    int bound = server.Start();
    // Printed only after Start has returned, with the port it reports, since --port 0 leaves the
    // choice open.
    std::printf("%d\n", bound);
    // Standard output is fully buffered when it is a pipe, so without the flush a parent process
    // would not see the port while the server runs.
    std::fflush(stdout);
    int sig = 0;
    sigwait(&signals, &sig);
    server.Stop();
  } catch (const xfr::Error& e) {
    return Fail(e.Text());
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  return 0;
}
