#pragma once
// Test servers on 127.0.0.1, each stopped by its destructor: a small HTTP
// server on its own threads, a socket that listens but never accepts, a TLS
// file server on a thread of its own, and (on Linux) tinyproxy, started with
// temporary settings and stopped by its PID. The sockets are the system's
// own: BSD sockets, or Winsock on Windows.
#if defined(_WIN32)
// Without the rest of windows.h: its printing API would turn GetJob into a
// macro, and min and max too.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <sstream>
#include <vector>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core/strings.h"

namespace xfr::testing {

#if defined(_WIN32)
using Socket = SOCKET;
inline constexpr Socket kNoSocket = INVALID_SOCKET;
inline void CloseSocket(Socket s) { closesocket(s); }
inline int PollSockets(pollfd* p, unsigned long n, int ms) { return WSAPoll(p, n, ms); }
inline constexpr int kSendFlags = 0;
inline void SetNonBlocking(Socket s) {
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
}
// Winsock is ready before the first socket, whoever asks first.
inline Socket NewSocket() {
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)ready;
  return socket(AF_INET, SOCK_STREAM, 0);
}
#else
using Socket = int;
inline constexpr Socket kNoSocket = -1;
inline void CloseSocket(Socket s) { close(s); }
inline int PollSockets(pollfd* p, nfds_t n, int ms) { return poll(p, n, ms); }
inline constexpr int kSendFlags = MSG_NOSIGNAL;
inline void SetNonBlocking(Socket s) { fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK); }
inline Socket NewSocket() { return socket(AF_INET, SOCK_STREAM, 0); }
#endif

inline long SendBytes(Socket s, const char* data, size_t n) {
  return send(s, data, static_cast<int>(n), kSendFlags);
}
inline long ReceiveBytes(Socket s, char* data, size_t n) {
  return recv(s, data, static_cast<int>(n), 0);
}
// Whether `s` has something to read (or has ended) within `ms`.
inline bool Readable(Socket s, int ms = 50) {
  pollfd p{};
  p.fd = s;
  p.events = POLLIN;
  return PollSockets(&p, 1, ms) > 0;
}

inline int FreePort() {
  Socket fd = NewSocket();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  CloseSocket(fd);
  return ntohs(addr.sin_port);
}

// A socket listening on 127.0.0.1 at a port the system picks; `addr` gets
// its address.
inline Socket ListenOnLoopback(int backlog, sockaddr_in& addr) {
  Socket fd = NewSocket();
  addr = sockaddr_in{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  listen(fd, backlog);
  return fd;
}

inline bool CanConnect(int port) {
  Socket fd = NewSocket();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  CloseSocket(fd);
  return ok;
}

struct RawRequest {
  std::string method, target, body;
  std::vector<std::pair<std::string, std::string>> headers;  // as received
  int connection = 0;  // which accepted connection carried it (1, 2, ...)
  std::string Header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
      if (EqualFold(n, name)) return v;
    }
    return "<absent>";
  }
};

// Runs on a connection after a reply's bytes are written, with the server's
// stop flag so that it ends with the server at the latest.
using AfterReply = std::function<void(Socket fd, const std::atomic<bool>& stop)>;

// What the test server writes; `close` drops the connection afterwards; `then`
// goes on with the connection (stall, stream, reset: see below).
struct Reply {
  Reply(std::string b, bool c = false, AfterReply t = nullptr)
      : bytes(std::move(b)), close(c), then(std::move(t)) {}
  Reply(const char* b) : bytes(b) {}
  std::string bytes;
  bool close = false;
  AfterReply then;
};

// Sends nothing more until the client hangs up or the server stops.
inline void Stall(Socket fd, const std::atomic<bool>& stop) {
  char sink[4096];
  while (!stop) {
    if (Readable(fd) && ReceiveBytes(fd, sink, sizeof sink) <= 0) return;
  }
}

// Ends the connection with a reset instead of an orderly close (use with
// `close`), after giving the client a moment to take what was sent.
inline void Reset(Socket fd, const std::atomic<bool>&) {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  linger hard{};
  hard.l_onoff = 1;
  setsockopt(fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
}

// Writes up to `total` filler bytes, generated as they go, until the client
// stops taking them; `sent` counts what the kernel accepted.
inline AfterReply Stream(size_t total, std::atomic<size_t>& sent) {
  return [total, &sent](Socket fd, const std::atomic<bool>& stop) {
    static const std::string chunk(64 * 1024, 'x');
    while (!stop && sent < total) {
      size_t n = std::min(chunk.size(), total - sent);
      long w = SendBytes(fd, chunk.data(), n);
      if (w <= 0) return;
      sent += static_cast<size_t>(w);
    }
  };
}

// Writes `bytes` one at a time, `gap` apart: never silent for long, never
// done soon. Ends when all is sent, the client hangs up or the server stops.
inline AfterReply Trickle(std::string bytes, std::chrono::milliseconds gap) {
  return [bytes = std::move(bytes), gap](Socket fd, const std::atomic<bool>& stop) {
    for (char b : bytes) {
      std::this_thread::sleep_for(gap);
      if (stop || SendBytes(fd, &b, 1) != 1) return;
    }
  };
}

// A small HTTP/1.1 server with keep-alive: the handler returns the raw answer
// bytes, so tests can send anything (duplicate headers, short bodies). Every
// connection is served on its own thread; all stop with the server.
class MiniHttpServer {
 public:
  using Handler = std::function<Reply(const RawRequest&)>;
  explicit MiniHttpServer(Handler handler) : handler_(std::move(handler)) {
    sockaddr_in addr{};
    fd_ = ListenOnLoopback(16, addr);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~MiniHttpServer() {
    stop_ = true;
    acceptor_.join();
    for (auto& t : workers_) t.join();
    CloseSocket(fd_);
  }
  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<RawRequest> requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }

  static std::string Answer(int status, const std::string& reason, const std::string& body,
                            const std::vector<std::string>& headers = {}) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& h : headers) out += h + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return out;
  }

 private:
  void Accept() {
    int n = 0;
    while (!stop_) {
      if (!Readable(fd_)) continue;
      Socket c = accept(fd_, nullptr, nullptr);
      if (c == kNoSocket) continue;
      workers_.emplace_back([this, c, id = ++n] { Serve(c, id); });
    }
  }
  void Serve(Socket c, int id) {
    std::string buf;
    char chunk[8192];
    while (!stop_) {
      size_t end = buf.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (!Readable(c)) continue;
        long r = ReceiveBytes(c, chunk, sizeof chunk);
        if (r <= 0) break;
        buf.append(chunk, static_cast<size_t>(r));
        continue;
      }
      RawRequest req;
      req.connection = id;
      std::istringstream head(buf.substr(0, end));
      std::string line;
      std::getline(head, line);
      std::istringstream first(line);
      first >> req.method >> req.target;
      size_t length = 0;
      while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        req.headers.emplace_back(line.substr(0, colon), value);
        if (EqualFold(line.substr(0, colon), "content-length")) {
          length = std::stoul(value);
        }
      }
      while (buf.size() < end + 4 + length && !stop_) {
        if (!Readable(c)) continue;
        long r = ReceiveBytes(c, chunk, sizeof chunk);
        if (r <= 0) break;
        buf.append(chunk, static_cast<size_t>(r));
      }
      req.body = buf.substr(end + 4, length);
      buf.erase(0, end + 4 + length);
      {
        std::lock_guard<std::mutex> lock(mu_);
        requests_.push_back(req);
      }
      Reply answer = handler_(req);
      if (!answer.bytes.empty()) {
        (void)SendBytes(c, answer.bytes.data(), answer.bytes.size());
      }
      if (answer.then) answer.then(c, stop_);
      if (answer.close) break;
    }
    CloseSocket(c);
  }

  Handler handler_;
  Socket fd_ = kNoSocket;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  std::mutex mu_;
  std::vector<RawRequest> requests_;
};

// A socket on 127.0.0.1 that listens but never accepts, its queue filled by
// connections of its own: a further connection attempt gets no reply at all
// and waits until the client gives up.
class StuckListener {
 public:
  StuckListener() {
    sockaddr_in addr{};
    fd_ = ListenOnLoopback(0, addr);
    port_ = ntohs(addr.sin_port);
    for (int i = 0; i < 8 && !full_; ++i) {
      Socket f = NewSocket();
      SetNonBlocking(f);
      fillers_.push_back(f);
      connect(f, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      pollfd p{};
      p.fd = f;
      p.events = POLLOUT;
      full_ = PollSockets(&p, 1, 200) == 0;  // this one got no reply: the queue is full
    }
  }
  ~StuckListener() {
    for (Socket f : fillers_) CloseSocket(f);
    CloseSocket(fd_);
  }
  StuckListener(const StuckListener&) = delete;
  StuckListener& operator=(const StuckListener&) = delete;
  // Whether attempts now go unanswered.
  bool stuck() const { return full_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  Socket fd_ = kNoSocket;
  int port_ = 0;
  bool full_ = false;
  std::vector<Socket> fillers_;
};

// A TLS server on 127.0.0.1 that answers "GET /<name>" with the file of that
// name in `dir` (HTTP/1.0, then it closes), with the given certificate chain
// and key, on a thread of its own. One connection at a time; a connection
// that says nothing for 5 s is dropped, and the server ends with the object.
// It counts the requests that reached it over a finished handshake.
class TlsFileServer {
 public:
  TlsFileServer(const std::string& dir, const std::string& cert, const std::string& key)
      : dir_(dir) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (ctx_ == nullptr || SSL_CTX_use_certificate_chain_file(ctx_, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1) {
      return;  // never ready
    }
    sockaddr_in addr{};
    fd_ = ListenOnLoopback(16, addr);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~TlsFileServer() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    if (fd_ != kNoSocket) CloseSocket(fd_);
    SSL_CTX_free(ctx_);
  }
  TlsFileServer(const TlsFileServer&) = delete;
  TlsFileServer& operator=(const TlsFileServer&) = delete;
  bool ready() const { return port_ != 0 && CanConnect(port_); }
  int port() const { return port_; }
  int requests() const { return requests_; }

 private:
  void Accept() {
#if !defined(_WIN32)
    // OpenSSL writes without MSG_NOSIGNAL: a client that hung up must not end
    // the test program with SIGPIPE. Blocked on this thread alone, the write
    // fails with EPIPE instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
#endif
    while (!stop_) {
      if (!Readable(fd_)) continue;
      Socket c = accept(fd_, nullptr, nullptr);
      if (c == kNoSocket) continue;
#if defined(_WIN32)
      DWORD wait = 5000;
#else
      timeval wait{5, 0};
#endif
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
      Serve(c);
      CloseSocket(c);
    }
  }
  void Serve(Socket c) {
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, static_cast<int>(c));
    if (SSL_accept(ssl) == 1) {
      std::string head;
      char chunk[1024];
      while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        int n = SSL_read(ssl, chunk, sizeof chunk);
        if (n <= 0) break;
        head.append(chunk, static_cast<size_t>(n));
      }
      if (!head.empty()) ++requests_;
      std::string method, target;
      std::istringstream(head) >> method >> target;
      std::string answer;
      std::ifstream file(dir_ / target.substr(std::min<size_t>(1, target.size())),
                         std::ios::binary);
      if (method == "GET" && target.find("..") == std::string::npos && file) {
        answer = "HTTP/1.0 200 ok\r\nContent-type: text/plain\r\n\r\n" +
                 std::string(std::istreambuf_iterator<char>(file), {});
      } else {
        answer = "HTTP/1.0 404 Not Found\r\nContent-type: text/plain\r\n\r\nno such file\n";
      }
      SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
  }

  std::filesystem::path dir_;
  SSL_CTX* ctx_ = nullptr;
  Socket fd_ = kNoSocket;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread acceptor_;
};

#if !defined(_WIN32)
// tinyproxy on 127.0.0.1 requiring Basic credentials user/pass; its log names
// every connection and request it carried. A Linux program: on Windows the
// end-to-end proxy tests, run on Linux against the Windows program, cover
// what the tests built on it check.
class TinyProxy {
 public:
  TinyProxy(const std::string& user, const std::string& pass) {
    dir_ = std::filesystem::temp_directory_path() /
           ("xfr-proxy-" + std::to_string(getpid()) + "-" + std::to_string(FreePort()));
    std::filesystem::create_directories(dir_);
    port_ = FreePort();
    std::ofstream conf(dir_ / "tinyproxy.conf");
    conf << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\n"
         << "MaxClients 10\nLogLevel Connect\nLogFile \"" << (dir_ / "log").string() << "\"\n"
         << "BasicAuth " << user << " " << pass << "\n";
    conf.close();
    pid_ = fork();
    if (pid_ == 0) {
      execlp("tinyproxy", "tinyproxy", "-d", "-c", (dir_ / "tinyproxy.conf").c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500 && !CanConnect(port_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~TinyProxy() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool ready() const { return CanConnect(port_); }
  int port() const { return port_; }
  std::string log() const {
    std::ifstream in(dir_ / "log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

#endif

}  // namespace xfr::testing
