#pragma once
// Command tests without a socket: the real parser, pre-run, run step, request
// pipeline and envelope, against a service that answers from a list of
// recorded exchanges. Each exchange holds the request the command must send
// next and the answer it gets; a request that differs, one too many, or an
// exchange left unused fails the test, unless the exchange is optional: one
// the command may send or not (a page asked for ahead of need).
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/root.h"
#include "codec/json.h"
#include "core/error.h"
#include "pipeline/transport.h"
#include "support/envelope_text.h"
#include "support/fake_context.h"
#include "support/scratch_dir.h"

namespace xfr::testing {

struct Exchange {
  // The request expected: method, path before percent-encoding, the whole
  // query, and the exact XML body (nullopt: no body at all).
  std::string method;
  std::string path;
  std::map<std::string, std::string> query = {};
  std::optional<std::string> body = std::nullopt;
  // The answer given.
  int status = 200;
  std::string answer = "";
  std::map<std::string, std::string> headers = {};
  bool optional = false;
};

class RecordedService : public pipeline::Transport {
 public:
  std::deque<Exchange> pending;
  int served = 0;

  pipeline::Response DoRequest(const pipeline::Request& request,
                               const pipeline::RuntimeObject&) override {
    std::string what = request.Method.value_or("GET") + " " + request.Pathname;
    std::map<std::string, std::string> query;
    for (const auto& [k, v] : request.Query) query[k] = v.value_or("");
    while (!pending.empty() && pending.front().optional &&
           !(request.Method.value_or("GET") == pending.front().method &&
             request.Pathname == pending.front().path && query == pending.front().query &&
             request.Body == pending.front().body)) {
      pending.pop_front();  // not sent
    }
    if (pending.empty()) {
      ADD_FAILURE() << "request beyond the recorded exchanges: " << what;
      throw Error("no recorded answer for " + what);
    }
    Exchange e = std::move(pending.front());
    pending.pop_front();
    ++served;
    SCOPED_TRACE("exchange " + std::to_string(served) + ": " + what);
    EXPECT_EQ(request.Method.value_or("GET"), e.method);
    EXPECT_EQ(request.Pathname, e.path);
    EXPECT_EQ(query, e.query);
    EXPECT_EQ(request.Body, e.body);
    pipeline::Response res;
    res.StatusCode = e.status;
    res.StatusMessage = std::to_string(e.status);
    res.Body = e.answer;
    res.Headers = e.headers;
    return res;
  }
};

struct CommandRun {
  int status = -1;
  std::string out;        // everything printed
  codec::Value envelope;  // the last JSON document printed, null when none
};

// Runs one command line with the connection settings in the environment
// (XFR_ENDPOINT, XFR_USERID, XFR_ACCESSKEYID, XFR_ACCESSKEYSECRET; flags may
// override them), `input` on standard input and `exchanges` as the service.
// Every exchange must be used. `adjust` may change the context first (a clock,
// a standard error stream).
inline CommandRun RunCommand(const std::vector<std::string>& args,
                             std::vector<Exchange> exchanges, const std::string& input = "",
                             const std::function<void(cli::RunContext&)>& adjust = nullptr) {
  ScratchDir home;
  RecordedService service;
  service.pending.assign(exchanges.begin(), exchanges.end());
  FakeContext fake(input);
  fake.env = {{"HOME", home.Path()},
              {"XFR_ENDPOINT", "https://cn-test.xfr.kestrelcloudapi.com"},
              {"XFR_USERID", "1234"},
              {"XFR_ACCESSKEYID", "AK"},
              {"XFR_ACCESSKEYSECRET", "SK"}};
  fake.ctx.transport = &service;
  if (adjust) adjust(fake.ctx);
  CommandRun run;
  run.status = cli::Main(commands::Registry(), args, fake.ctx);
  run.out = fake.out.str();
  run.envelope = LastEnvelope(run.out);
  while (!service.pending.empty() && service.pending.back().optional) service.pending.pop_back();
  EXPECT_TRUE(service.pending.empty())
      << service.pending.size() << " recorded exchange(s) unused, the next: "
      << service.pending.front().method << " " << service.pending.front().path;
  return run;
}

}  // namespace xfr::testing
