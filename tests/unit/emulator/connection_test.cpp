// Connections as the emulator keeps them: alive for a whole run of requests,
// counted (with their TLS handshakes), free of Nagle's delay, and ended at
// once when the emulator stops.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <future>

#include "codec/json.h"
#include "raw_exchange.h"
#include "server_fixture.h"
#include "support/tls_certificates.h"

using namespace xfr::emulator;
using namespace xfr::emulator::test_support;
using xfr::codec::ParseJson;
using xfr::codec::Value;
using namespace std::chrono_literals;

namespace {

constexpr const char* kUnsignedRequest = "GET /addresslist HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

class ConnectionTest : public ServerTest {
 protected:
  Value Stats() {
    auto res = client_->Control("GET", "/__emulator/stats");
    EXPECT_TRUE(res && res->status == 200);
    return res ? ParseJson(res->body) : Value();
  }
  int64_t Stat(const Value& stats, std::initializer_list<std::string_view> path) {
    return IntAt(stats, path).value_or(-1);
  }
};

TEST_F(ConnectionTest, OneKeptConnectionCarriesAWholeRunAndIsCountedOnce) {
  client_->KeepAlive();
  for (int i = 0; i < 12; ++i) Expect200(Call("GET", "/joblist", {{"count", "5"}}));
  ExpectError(Call("GET", "/job/none"), 404, "NoSuchImportJob");
  ExpectError(Call("GET", "/nowhere"), 404, "NoSuchOperation");
  Value stats = Stats();  // over the same connection; control calls are no requests
  EXPECT_EQ(Stat(stats, {"connections"}), 1);
  EXPECT_EQ(Stat(stats, {"serviceConnections"}), 1);
  EXPECT_EQ(Stat(stats, {"tlsHandshakes"}), 0);
  EXPECT_EQ(Stat(stats, {"requests"}), 14);
  EXPECT_EQ(Stat(stats, {"faults"}), 0);
  EXPECT_EQ(Stat(stats, {"operations", "ListJob", "requests"}), 12);
  EXPECT_GE(Stat(stats, {"operations", "ListJob", "serviceMicros"}), 0);
  EXPECT_EQ(Stat(stats, {"operations", "GetJob", "requests"}), 1);
  EXPECT_EQ(Stat(stats, {"operations", "(none)", "requests"}), 1);

  // Another client is another connection; counters start again from zero.
  ServiceClient other(port_);
  Expect200(other.Send("GET", "/joblist"));
  EXPECT_EQ(Stat(Stats(), {"connections"}), 2);
  EXPECT_EQ(Stat(Stats(), {"serviceConnections"}), 2);
  ASSERT_EQ(client_->Control("DELETE", "/__emulator/stats")->status, 200);
  stats = Stats();
  EXPECT_EQ(Stat(stats, {"connections"}), 0);
  EXPECT_EQ(Stat(stats, {"requests"}), 0);
  EXPECT_TRUE(At(stats, {"operations"})->AsObject().empty());
  Expect200(Call("GET", "/joblist"));
  ASSERT_EQ(client_->Control("POST", "/__emulator/reset")->status, 200);
  EXPECT_EQ(Stat(Stats(), {"requests"}), 0);
}

TEST_F(ConnectionTest, AnswersLeaveWithoutWaitingForAcknowledgements) {
  // Without TCP_NODELAY on the emulator's side of the connection, the body
  // written after the headers waits for the client's delayed acknowledgement.
  client_->KeepAlive();
  Expect200(Call("GET", "/joblist"));
  int checked = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_in local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0 ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != port_ ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0)
      continue;
    int nodelay = 0;
    socklen_t len = sizeof nodelay;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
    EXPECT_NE(nodelay, 0) << "descriptor " << fd;
    ++checked;
  }
  EXPECT_GE(checked, 1);
}

TEST_F(ConnectionTest, StoppingEndsIdleAndStalledConnectionsAtOnce) {
  server_->Stop();
  ServerOptions o = Options();
  o.keep_alive_seconds = 600;
  StartServer(o);
  client_->KeepAlive();
  Expect200(Call("GET", "/joblist"));  // now idle, kept alive
  ASSERT_EQ(client_->Control("POST", "/__emulator/faults",
                             R"({"status":200,"body":"late","stallAfterHeadersMs":600000})")->status,
            200);
  auto stalled = std::async(std::launch::async, [port = port_] {
    return Exchange(port, kUnsignedRequest, 60s);
  });
  // Wait until the stalled answer's headers are out.
  for (int i = 0; i < 500 && IntAt(server_->Counters().ToJson(), {"requests"}) != 2; ++i)
    std::this_thread::sleep_for(5ms);
  const auto begun = std::chrono::steady_clock::now();
  server_->Stop();
  // Far less than either wait; a hang would take ten minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 20s);
  RawAnswer a = stalled.get();
  EXPECT_TRUE(a.head.starts_with("HTTP/1.1 200"))
      << a.head << " end " << static_cast<int>(a.end) << " after " << a.head_after.count();
  EXPECT_NE(a.end, RawAnswer::End::Complete);
}

TEST_F(ConnectionTest, TlsHandshakesAreCountedOncePerConnection) {
  server_->Stop();
  TlsFiles ca = MakeCertificateAuthority(base_);
  TlsFiles cert = MakeServerCertificate(base_, ca);
  ServerOptions o = Options();
  o.tls_cert = cert.cert.string();
  o.tls_key = cert.key.string();
  server_ = std::make_unique<Server>(o);
  port_ = server_->Start();

  for (int round = 1; round <= 2; ++round) {
    httplib::SSLClient tls("127.0.0.1", port_);
    tls.set_ca_cert_path(ca.cert.c_str());
    tls.enable_server_certificate_verification(true);
    tls.set_keep_alive(true);
    tls.set_connection_timeout(5, 0);
    tls.set_read_timeout(10, 0);
    for (int i = 0; i < 3; ++i) {
      auto res = tls.Get("/__emulator/health");
      ASSERT_TRUE(res) << httplib::to_string(res.error());
    }
    auto stats = tls.Get("/__emulator/stats");
    ASSERT_TRUE(stats);
    Value v = ParseJson(stats->body);
    EXPECT_EQ(IntAt(v, {"connections"}), round);
    EXPECT_EQ(IntAt(v, {"tlsHandshakes"}), round);
  }
}

TEST_F(ConnectionTest, CertificatesMadeAtTestTimeAreTrustedOnlyForTheirHosts) {
  server_->Stop();
  TlsFiles ca = MakeCertificateAuthority(base_);
  TlsFiles other_ca = MakeCertificateAuthority(base_, "another authority", "other-ca");
  TlsFiles self = MakeSelfSignedCertificate(base_);
  struct Case {
    const char* what;
    TlsFiles served;
    std::filesystem::path trusted;
    bool succeeds;
  } cases[] = {
      {"signed by the authority for this host", MakeServerCertificate(base_, ca, {"127.0.0.1"}, "here"),
       ca.cert, true},
      {"signed by the authority for another host",
       MakeServerCertificate(base_, ca, {"other.example", "127.0.0.2"}, "elsewhere"), ca.cert, false},
      {"signed by an authority not trusted", MakeServerCertificate(base_, other_ca, {"127.0.0.1"}, "stranger"),
       ca.cert, false},
      {"self-signed and trusted", self, self.cert, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ServerOptions o = Options();
    o.tls_cert = c.served.cert.string();
    o.tls_key = c.served.key.string();
    Server server(o);
    const int port = server.Start();
    httplib::SSLClient tls("127.0.0.1", port);
    tls.set_ca_cert_path(c.trusted.c_str());
    tls.enable_server_certificate_verification(true);
    tls.set_connection_timeout(5, 0);
    tls.set_read_timeout(10, 0);
    auto res = tls.Get("/__emulator/health");
    EXPECT_EQ(static_cast<bool>(res), c.succeeds) << httplib::to_string(res.error());
    server.Stop();
  }
}

}  // namespace
