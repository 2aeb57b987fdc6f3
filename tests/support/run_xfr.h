#pragma once
// Runs the built xfrutil as a user would, as a child process with only the
// environment a test gives it (plus PATH and TZ=UTC, so nothing of the
// surrounding shell — keys, proxies, certificates — leaks in), bounded in time,
// and reads back its exit status, what it wrote on both streams, the envelope
// it printed last and its peak memory.
//
// When XFR_E2E_CAPTURE_DIR names a directory (ctest sets it for the end-to-end
// tests), every run also leaves there what it printed, its command log and the
// secrets it was given, so that one scan after the whole suite can prove that
// no secret ever reached an output (see tests/e2e/scan).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "codec/json.h"
#include "codec/value.h"
#include "gateway/crypto.h"
#include "support/envelope_text.h"
#include "support/owner_only.h"
#include "support/under_wine.h"

namespace xfr::testing {

struct Outcome {
  int status = -1;          // exit status; -1 when killed or not started
  bool timed_out = false;
  std::string out;          // everything written to standard output
  std::string err;          // everything written to standard error
  codec::Value envelope;    // the last JSON document of `out`, null when none
  long peak_rss_kb = 0;     // the child's peak resident memory (wait4)
  bool signalled = false;   // RunOptions::signal was sent
};

// How a run is set up beyond its arguments and environment.
struct RunOptions {
  std::string input;         // standard input, then its end
  bool close_stdin = false;  // start with standard input closed, not just at its end
  // A run that overruns this is killed by its pid (and reported timed out).
  std::chrono::seconds limit = std::chrono::seconds(60);
  // When set, standard output goes to this file (say /dev/full) instead of
  // being collected.
  std::string stdout_path;
  // Start with standard output or standard error closed.
  bool close_stdout = false;
  bool close_stderr = false;
  // When set, `signal` is sent to the run once (as a user's Ctrl+C or a
  // service manager's stop would be), as soon as `signal_when` says so, given
  // what the run has printed on standard output so far; it is asked about
  // every 50 ms while the run goes on.
  int signal = 0;
  std::function<bool(const std::string& out)> signal_when;
  // Standard input stays open (after `input`) until the run ends, as a
  // terminal's does while nobody types.
  bool hold_stdin = false;
};

inline constexpr const char* kCaptureDirVariable = "XFR_E2E_CAPTURE_DIR";

namespace capture {

// A regular file's content; "" for anything else (a test may have left a
// named pipe where the program's files go, and opening it would wait).
inline std::string ReadWhole(const std::filesystem::path& p) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p, ec)) return "";
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The value of a flag given as "--name value", "--name=value" or "-k value".
inline std::vector<std::string> FlagValues(const std::vector<std::string>& args,
                                           const std::vector<std::string>& names) {
  std::vector<std::string> values;
  for (size_t i = 0; i < args.size(); ++i) {
    for (const auto& name : names) {
      if (args[i] == name && i + 1 < args.size()) values.push_back(args[i + 1]);
      if (args[i].starts_with(name + "=")) values.push_back(args[i].substr(name.size() + 1));
    }
  }
  return values;
}

// Every secret the run could have printed: the key secret from the flags, the
// environment or the configuration file in HOME, the secret typed into
// auth-config, a security token, and a proxy's password (also as the Base64 of
// the credentials that travel in Proxy-Authorization).
inline std::set<std::string> SecretsOf(const std::vector<std::string>& args,
                                       const std::map<std::string, std::string>& env,
                                       const std::string& input) {
  std::set<std::string> secrets;
  for (const auto& v : FlagValues(args, {"-k", "--access-key-secret", "--access-secret",
                                         "--inv-access-secret"})) {
    secrets.insert(v);
  }
  for (const char* name : {"XFR_ACCESSKEYSECRET", "KESTREL_CLOUD_SECURITY_TOKEN"}) {
    if (auto it = env.find(name); it != env.end()) secrets.insert(it->second);
  }
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
    auto it = env.find(name);
    if (it == env.end()) continue;
    const std::string& url = it->second;
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t at = url.find('@', start);
    if (at == std::string::npos) continue;
    const std::string userinfo = url.substr(start, at - start);
    const size_t colon = userinfo.find(':');
    if (colon == std::string::npos) continue;
    const std::string password = userinfo.substr(colon + 1);
    secrets.insert(password);
    secrets.insert(PercentDecode(password));
    secrets.insert(gateway::Base64Encode(PercentDecode(userinfo.substr(0, colon)) + ":" +
                                         PercentDecode(password)));
  }
  if (auto home = env.find("HOME"); home != env.end()) {
    const std::string config = ReadWhole(std::filesystem::path(home->second) / ".xfrutilconfig");
    try {
      const codec::Value v = codec::ParseJson(config);
      if (const codec::Value* s = v.IsObject() ? v.Find("AccessKeySecret") : nullptr;
          s != nullptr && s->IsString()) {
        secrets.insert(s->AsString());
      }
    } catch (const std::exception&) {
    }
  }
  if (std::find(args.begin(), args.end(), "auth-config") != args.end()) {
    std::istringstream lines(input);
    std::string line;
    if (std::getline(lines, line) && std::getline(lines, line)) secrets.insert(line);
  }
  secrets.erase("");
  return secrets;
}

// deploy-agent prints the key pair on purpose, inside the deploy command line
// of its success envelope; that one member is left out of the capture.
inline std::string WithoutDeployCommand(const std::string& out) {
  static const std::string kMember = "\n    \"DeployCmd\": \"";
  const size_t at = out.rfind(kMember);
  if (at == std::string::npos) return out;
  const size_t end = out.find('\n', at + 1);
  return out.substr(0, at + kMember.size()) + "<the deploy command line>\"" +
         (end == std::string::npos ? std::string() : out.substr(end));
}

inline void Record(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const std::string& input,
                   const Outcome& o) {
  const char* dir_text = ::getenv(kCaptureDirVariable);
  if (dir_text == nullptr || *dir_text == '\0') return;
  const std::filesystem::path dir(dir_text);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  static std::atomic<int> runs{0};
  std::string test = "outside-a-test";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    test = std::string(info->test_suite_name()) + "." + info->name();
  }
  for (char& c : test) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
  }
  const std::string base =
      (dir / (test + "." + std::to_string(::getpid()) + "." + std::to_string(++runs))).string();

  const bool deploy = std::find(args.begin(), args.end(), "deploy-agent") != args.end();
  std::ofstream(base + ".out", std::ios::binary) << (deploy ? WithoutDeployCommand(o.out) : o.out);
  std::ofstream(base + ".err", std::ios::binary) << o.err;
  for (const auto& log_dir : FlagValues(args, {"--log-dir"})) {
    std::ofstream(base + ".log", std::ios::binary | std::ios::app)
        << ReadWhole(std::filesystem::path(log_dir) / "xfrutil.log");
  }
  std::ofstream secrets(base + ".secrets", std::ios::binary);
  for (const auto& s : SecretsOf(args, env, input)) secrets << s << "\n";
  // What ran, for a finding to be traced back; not scanned (flags may hold secrets).
  std::ofstream about(base + ".about", std::ios::binary);
  about << "command:";
  for (const auto& a : args) {
    if (!a.starts_with("-")) {
      about << " " << a;
      break;
    }
  }
  about << "\nenvironment:";
  for (const auto& [k, v] : env) about << " " << k;
  about << "\nexit status: " << o.status << "\n";
}

}  // namespace capture

// Runs `binary` with `args`; its environment is `env` plus PATH and TZ only
// (unless `env` gives them), so nothing of the surrounding shell (keys,
// proxies, certificates) leaks in.
inline Outcome RunProgram(const std::string& binary, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env,
                          const RunOptions& options = {}) {
  Outcome o;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0) return o;
  if (pipe(out_pipe) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return o;
  }
  if (pipe(err_pipe) != 0) {
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) close(fd);
    return o;
  }
  std::vector<std::string> argv_s = {binary};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<std::string> env_s;
  if (!env.contains("PATH")) env_s.push_back("PATH=/usr/bin:/bin");
  if (!env.contains("TZ")) env_s.push_back("TZ=UTC");
  for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env_s) envp.push_back(s.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    if (options.stdout_path.empty()) {
      dup2(out_pipe[1], 1);
    } else {
      int fd = open(options.stdout_path.c_str(), O_WRONLY);
      if (fd < 0) _exit(126);
      dup2(fd, 1);
      close(fd);
    }
    dup2(err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      close(fd);
    }
    if (options.close_stdin) close(0);
    if (options.close_stdout) close(1);
    if (options.close_stderr) close(2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Inputs are a few short lines: they fit the pipe, so writing cannot block.
  signal(SIGPIPE, SIG_IGN);
  if (!options.input.empty()) (void)!write(in_pipe[1], options.input.data(), options.input.size());
  if (!options.hold_stdin) close(in_pipe[1]);

  const auto deadline = std::chrono::steady_clock::now() + options.limit;
  char buf[4096];
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&o.out, &o.err};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      o.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    const bool to_signal = options.signal != 0 && options.signal_when && !o.signalled;
    if (to_signal && options.signal_when(o.out)) {
      kill(pid, options.signal);
      o.signalled = true;
    }
    int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), to_signal ? 50 : 1000)));
    if (ready <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;  // poll skips negative descriptors
        continue;
      }
      sinks[i]->append(buf, static_cast<size_t>(n));
    }
  }
  for (const auto& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int wstatus = 0;
  rusage usage{};
  wait4(pid, &wstatus, 0, &usage);
  if (options.hold_stdin) close(in_pipe[1]);
  o.peak_rss_kb = usage.ru_maxrss;
  o.status = !o.timed_out && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  o.envelope = LastEnvelope(o.out);
  return o;
}

// The program under test: the one this tree built, or the one that
// XFR_PROGRAM_UNDER_TEST names (scripts/test-windows.sh names a launcher that
// runs the Windows build under Wine, and sets XFR_PROGRAM_UNDER_WINE=1).
inline std::string ProgramUnderTest() {
  const char* named = ::getenv("XFR_PROGRAM_UNDER_TEST");
  return named != nullptr && *named != '\0' ? named : XFR_BINARY;
}

// Runs the program under test as RunProgram runs a binary, and leaves what it
// printed for the secrets scan.
inline Outcome RunXfr(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const RunOptions& options) {
  Outcome o = RunProgram(ProgramUnderTest(), args, env, options);
  capture::Record(args, env, options.input, o);
  return o;
}

// The same with the input given directly. With close_stdin the program starts
// with standard input closed, not just at its end.
inline Outcome RunXfr(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::string& input = "",
                      bool close_stdin = false,
                      std::chrono::seconds limit = std::chrono::seconds(60)) {
  return RunXfr(args, env, RunOptions{input, close_stdin, limit, ""});
}

// Whether only the current user may read or change the file at `path`, as the
// program under test's own system tells it: mode 0600 here, or, for the
// Windows build, the file's access list read by the program that
// XFR_OWNER_ONLY_CHECK names (tests/tools/owner_only_check.cpp under Wine).
inline bool OnlyOwnerMayAccessForProgram(const std::string& path) {
  const char* check = ::getenv("XFR_OWNER_ONLY_CHECK");
  if (check != nullptr && *check != '\0') return RunProgram(check, {path}, {}).status == 0;
  return OnlyOwnerMayAccess(path);
}

}  // namespace xfr::testing
