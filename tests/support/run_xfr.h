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
  std::string err;          // everything written to standard error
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

// Runs `binary` with `args`; its environment is `env` plus PATH and TZ only, so
// nothing of the surrounding shell (keys, proxies, certificates) leaks in.
// With close_stdin the program starts with standard input closed, not just at
// its end. A run that overruns `limit` is killed by its pid.
inline Outcome RunProgram(const std::string& binary, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env,
                          const std::string& input = "", bool close_stdin = false,
                          std::chrono::seconds limit = std::chrono::seconds(60)) {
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
    dup2(err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      close(fd);
    if (close_stdin) close(0);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Inputs are a few short lines: they fit the pipe, so writing cannot block.
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty()) (void)!write(in_pipe[1], input.data(), input.size());
  close(in_pipe[1]);

  // Both outputs are read as they come, so neither pipe can fill and stall the run.
  const auto deadline = std::chrono::steady_clock::now() + limit;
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
    int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
      } else {
        sinks[i]->append(buf, static_cast<size_t>(n));
      }
    }
  }
  for (const pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  o.status = !o.timed_out && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  o.envelope = LastEnvelope(o.out);
  return o;
}

// The built xfrutil, run as RunProgram runs a binary.
inline Outcome RunXfr(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::string& input = "",
                      bool close_stdin = false,
                      std::chrono::seconds limit = std::chrono::seconds(60)) {
  return RunProgram(XFR_BINARY, args, env, input, close_stdin, limit);
}

}  // namespace xfr::testing
