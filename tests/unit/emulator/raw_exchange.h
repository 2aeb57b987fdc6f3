#pragma once
// One HTTP exchange over a bare socket, read byte by byte as it arrives, so a
// test can see what an HTTP library would hide: when the headers and the
// first body byte came, and whether the body ended complete, with the peer
// closing, or with a reset.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

namespace xfr::emulator::test_support {

struct RawAnswer {
  enum class End { Complete, Closed, Reset, TimedOut };
  std::string head;            // status line and headers
  size_t declared = 0;         // Content-Length
  size_t received = 0;         // body bytes that arrived
  std::string body_start;      // the first 64 KiB of the body
  End end = End::TimedOut;
  std::chrono::milliseconds head_after{-1};        // from sending to the end of the headers
  std::chrono::milliseconds first_byte_after{-1};  // from the headers to the first body byte
};

// Sends `request` on a new connection to 127.0.0.1:port and reads the answer
// until its declared body is complete, the peer closes or resets the
// connection, or `limit` has passed.
inline RawAnswer Exchange(int port, const std::string& request,
                          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  using Clock = std::chrono::steady_clock;
  RawAnswer a;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return a;
  }
  const auto sent = Clock::now();
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  const auto deadline = sent + limit;
  Clock::time_point head_done{};
  std::string buf;
  bool in_body = false;
  char chunk[1 << 16];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0) {
      a.end = errno == ECONNRESET ? RawAnswer::End::Reset : RawAnswer::End::Closed;
      break;
    }
    if (n == 0) {
      a.end = RawAnswer::End::Closed;
      break;
    }
    auto take_body = [&](const char* data, size_t size) {
      if (size > 0 && a.received == 0)
        a.first_byte_after =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - head_done);
      if (a.body_start.size() < sizeof chunk)
        a.body_start.append(data, std::min(size, sizeof chunk - a.body_start.size()));
      a.received += size;
    };
    if (!in_body) {
      buf.append(chunk, static_cast<size_t>(n));
      size_t end = buf.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      in_body = true;
      head_done = Clock::now();
      a.head_after = std::chrono::duration_cast<std::chrono::milliseconds>(head_done - sent);
      a.head = buf.substr(0, end);
      for (size_t at = 0; (at = a.head.find("\r\n", at)) != std::string::npos;) {
        at += 2;
        std::string line = a.head.substr(at, a.head.find("\r\n", at) - at);
        if (line.size() > 15 && strncasecmp(line.c_str(), "content-length:", 15) == 0)
          a.declared = std::strtoull(line.c_str() + 15, nullptr, 10);
      }
      take_body(buf.data() + end + 4, buf.size() - end - 4);
    } else {
      take_body(chunk, static_cast<size_t>(n));
    }
    if (a.received >= a.declared && in_body) {
      a.end = RawAnswer::End::Complete;
      break;
    }
  }
  ::close(fd);
  return a;
}

}  // namespace xfr::emulator::test_support
