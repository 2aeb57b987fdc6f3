#pragma once
// Runs the built xfrutil as a user would, as a child process with only the
// environment a test gives it (plus PATH and TZ=UTC, so nothing of the
// surrounding shell — keys, proxies, certificates — leaks in), bounded in time,
// and reads back its exit status, its output and the envelope it printed last.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "codec/json.h"
#include "codec/value.h"

namespace xfr::testing {

struct Outcome {
  int status = -1;          // exit status; -1 when killed or not started
  bool timed_out = false;
  std::string out;          // everything written to standard output
  codec::Value envelope;    // the last JSON document of `out`, null when none
};

// The envelope is the last thing printed; a request trace or a question
// (written without a line feed) may come before it.
inline codec::Value LastEnvelope(const std::string& out) {
  const size_t at = out.rfind("{\n  \"Code\": ");
  if (at == std::string::npos) return {};
  try {
    return codec::ParseJson(out.substr(at));
  } catch (const std::exception&) {
    return {};
  }
}

// Runs xfrutil with `args`; its environment is `env` plus PATH and TZ only, so
// nothing of the surrounding shell (keys, proxies, certificates) leaks in.
// With close_stdin the program starts with standard input closed, not just at
// its end. A run that overruns `limit` is killed by its pid.
inline Outcome RunXfr(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::string& input = "",
                      bool close_stdin = false,
                      std::chrono::seconds limit = std::chrono::seconds(60)) {
  Outcome o;
  int in_pipe[2], out_pipe[2];
  if (pipe(in_pipe) != 0) return o;
  if (pipe(out_pipe) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return o;
  }
  std::vector<std::string> argv_s = {XFR_BINARY};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<std::string> env_s = {"PATH=/usr/bin:/bin", "TZ=UTC"};
  for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env_s) envp.push_back(s.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    close(in_pipe[0]);
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(out_pipe[1]);
    if (close_stdin) close(0);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  // Inputs are a few short lines: they fit the pipe, so writing cannot block.
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty()) (void)!write(in_pipe[1], input.data(), input.size());
  close(in_pipe[1]);

  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      o.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{out_pipe[0], POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready <= 0) continue;
    ssize_t n = read(out_pipe[0], buf, sizeof buf);
    if (n <= 0) break;
    o.out.append(buf, static_cast<size_t>(n));
  }
  close(out_pipe[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  o.status = !o.timed_out && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  o.envelope = LastEnvelope(o.out);
  return o;
}

}  // namespace xfr::testing
