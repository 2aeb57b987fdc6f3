/*
 * Gives a test a running server, a client bound to its port, and checks for the XML answers. SetUp
 * starts both over the base fixture's root_; tests then send through Call and read answers by
 * element path with Field. A test that wants other options stops the running server and calls
 * StartServer again, which constructs the new server before the old one is destroyed.
 */
#pragma once
// An emulator served in-process on a free port with a signing client, for the
// tests that talk HTTP to it.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "codec/json.h"
#include "codec/xml_reader.h"
#include "emulator/server.h"
#include "emulator/values.h"
#include "emulator_fixture.h"
#include "service_client.h"

namespace xfr::emulator::test_support {

using namespace std::chrono_literals;

// Needs a result that holds an answer. A body that does not parse becomes an empty Value, so Field
// then yields "<absent>".
inline codec::Value Doc(const httplib::Result& res) {
  auto v = codec::XmlToMap(res->body);
  return v.value_or(codec::Value());
}

inline std::string Field(const httplib::Result& res, std::initializer_list<std::string_view> path) {
  return TextAt(Doc(res), path).value_or("<absent>");
}

class ServerTest : public DataRootTest {
 protected:
  void SetUp() override {
    DataRootTest::SetUp();
    StartServer();
  }
  void TearDown() override {
    // The server works on files under root_, so it is stopped before the base fixture's TearDown.
    // server_ is null if SetUp never got as far as creating it.
    client_.reset();
    if (server_) server_->Stop();
    server_.reset();
    DataRootTest::TearDown();
  }
  void StartServer(const std::string& state_file = "",
                   std::chrono::milliseconds step = 5ms) {
    ServerOptions o = Options();
    o.state_file = state_file;
    o.step = step;
    StartServer(o);
  }
  ServerOptions Options() {
    ServerOptions o;
    o.auth = AuthConfig{kKeyId, kKeySecret, kUserId, "cn-hangzhou"};
    o.data_root = root_;
    o.step = 5ms;
    o.threads = 4;
    return o;
  }
  void StartServer(const ServerOptions& o) {
    server_ = std::make_unique<Server>(o);
    port_ = server_->Start();
    client_ = std::make_unique<ServiceClient>(port_);
  }
  httplib::Result Call(const std::string& method, const std::string& path,
                       const std::map<std::string, std::string>& query = {},
                       const std::string& body = "", const Spoil& spoil = {}) {
    return client_->Send(method, path, query, body, spoil);
  }
  // A failed ASSERT returns from this helper only; the calling test goes on.
  void Expect200(const httplib::Result& res) {
    ASSERT_TRUE(res) << "no answer";
    ASSERT_EQ(res->status, 200) << res->body;
  }
  void ExpectError(const httplib::Result& res, int status, const std::string& code) {
    ASSERT_TRUE(res) << "no answer";
    EXPECT_EQ(res->status, status) << res->body;
    EXPECT_EQ(Field(res, {"Error", "Code"}), code) << res->body;
    const std::string id = res->get_header_value("x-qbk-request-id");
    EXPECT_TRUE(RE2::FullMatch(id, "[A-Za-z0-9]+")) << id;
    EXPECT_EQ(Field(res, {"Error", "RequestId"}), id);
  }
  // Both strings are spliced into JSON unescaped, so they must not hold quotes or backslashes.
  void CreateLocalAddress(const std::string& name, const std::string& prefix) {
    Expect200(Call("POST", "/address", {},
                   Body("ImportAddress", codec::ParseJson(R"({"Name":")" + name +
                                                   R"(","AddressDetail":{"AddressType":"local","Prefix":")" +
                                                   prefix + R"("}})"))));
  }
  // Polls GetJob until the job reaches `status` (bounded).
  void AwaitStatus(const std::string& job, const std::string& status) {
    std::string last;
    // 500 polls with 10 ms pauses give a job roughly five seconds.
    for (int i = 0; i < 500; ++i) {
      last = Field(Call("GET", "/job/" + job), {"ImportJob", "Status"});
      if (last == status) return;
      std::this_thread::sleep_for(10ms);
    }
    FAIL() << job << " stayed " << last;
  }

  std::unique_ptr<Server> server_;
  std::unique_ptr<ServiceClient> client_;
  int port_ = 0;
};

}  // namespace xfr::emulator::test_support
