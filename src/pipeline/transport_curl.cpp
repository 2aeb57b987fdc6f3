#include "pipeline/transport_curl.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <absl/time/clock.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <limits>
#include <sstream>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "core/interrupt.h"
#include "core/mask.h"
#include "core/strings.h"
#include "pipeline/invalid_argument.h"
#include "pipeline/pem.h"

namespace xfr::pipeline {
namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Files of trusted certificates (SSL_CERT_FILE, and those in SSL_CERT_DIR
// folders) are read only when they are regular files of at most this size,
// and all of them together no more: a whole system's bundle is well under
// 1 MiB, while a device, a pipe or a huge file would hold the run (and its
// memory) for as long as it gives bytes.
constexpr size_t kMaxTrustedCertificateBytes = size_t{16} << 20;
constexpr std::string_view kTrustedCertificateKind =
    "a file of trusted certificates is a PEM bundle";

// Appends the certificate file at `path` to `blob`, within the bound.
void AppendTrustedFile(const std::string& path, std::string& blob, size_t& read_so_far) {
  std::string content =
      ReadRegularFile(path, /*absent_ok=*/true, kMaxTrustedCertificateBytes, kTrustedCertificateKind)
          .value_or("");
  read_so_far += content.size();
  if (read_so_far > kMaxTrustedCertificateBytes) {
    throw Error("read " + path + ": the files of trusted certificates named by SSL_CERT_FILE and " +
                "SSL_CERT_DIR come to more than " + std::to_string(kMaxTrustedCertificateBytes >> 20) +
                " MiB together; " + std::string(kTrustedCertificateKind));
  }
  if (content.find("-----BEGIN CERTIFICATE-----") != std::string::npos) blob += "\n" + content;
}

// Proxy address split into what libcurl needs; the credentials never travel in
// the URL handed to libcurl, so they cannot surface in its messages.
struct ProxySetting {
  std::string url;  // scheme://host:port
  std::string user;
  std::string password;
  bool has_user = false;
};

ProxySetting ParseProxy(const std::string& address) {
  CURLU* u = curl_url();
  auto fail = [&]() -> ProxySetting {
    curl_url_cleanup(u);
    throw Error("proxy address cannot be parsed");
  };
  if (curl_url_set(u, CURLUPART_URL, address.c_str(),
                   CURLU_DEFAULT_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return fail();
  }
  auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* out = nullptr;
    if (curl_url_get(u, which, &out, flags) != CURLUE_OK || out == nullptr) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  if (!scheme || !host || host->empty()) return fail();
  ProxySetting p;
  p.url = *scheme + "://" + *host;
  if (auto port = part(CURLUPART_PORT, 0)) p.url += ":" + *port;
  if (auto user = part(CURLUPART_USER, CURLU_URLDECODE)) {
    p.has_user = true;
    p.user = *user;
    p.password = part(CURLUPART_PASSWORD, CURLU_URLDECODE).value_or("");
  }
  curl_url_cleanup(u);
  return p;
}

// Where trusted roots come from. A bundle file is read and parsed whole when
// the TLS context is made (the system's 140 roots cost more than the rest of
// a get-job run together), while a directory prepared with hash names
// (c_rehash, update-ca-certificates) is looked up by OpenSSL only for the
// issuers a chain names. So the system's roots are taken from libcurl's
// default directory when it is such a directory, and roots named by
// SSL_CERT_FILE, or by SSL_CERT_DIR directories without hash names, are read.
bool IsHashedCaName(std::string_view name) {
  // <8 hex digits>.<n> for certificates, .r<n> for revocation lists.
  if (name.size() < 10 || name[8] != '.') return false;
  for (size_t i = 0; i < 8; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  std::string_view n = name.substr(9);
  if (n.starts_with('r')) n.remove_prefix(1);
  return !n.empty() && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsHashedCaDirectory(const std::string& dir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (IsHashedCaName(entry.path().filename().string())) return true;
  }
  return false;
}

// libcurl's default CA directory when it holds hash names, else "".
std::string SystemCaDirectory() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info == nullptr || info->capath == nullptr || !IsHashedCaDirectory(info->capath)) return "";
  return info->capath;
}

// Connection settings fixed by the first request of a tag.
struct Settings {
  std::optional<ProxySetting> proxy;
  bool ignore_ssl = false;
  std::optional<std::string> ca_blob;
  // Hashed directories of roots (':'-separated) replacing libcurl's default
  // directory, and whether its default bundle file is left unread (the
  // directory holds the same roots).
  std::optional<std::string> ca_path;
  bool skip_ca_file = false;
  std::optional<std::string> cert_blob;
  std::optional<std::string> key_blob;
  int64_t read_timeout_ms = 0;
  int64_t connect_timeout_s = 0;
  int64_t idle_timeout_ms = 0;
  int64_t max_idle = 0;
  std::string local_addr;
};

Settings MakeSettings(const std::string& protocol, const std::string& domain,
                      const RuntimeObject& rt, EnvLookup env) {
  Settings s;
  if (!rt.Socks5Proxy.value_or("").empty()) {
    throw Error("SOCKS5 proxies are not supported");
  }
  if (auto proxy = GetHttpProxy(protocol, domain, rt, env)) s.proxy = ParseProxy(*proxy);
  if (protocol == "https") {
    s.ignore_ssl = rt.IgnoreSSL.value_or(false);
    if (!s.ignore_ssl) {
      if (!rt.Key.value_or("").empty() && !rt.Cert.value_or("").empty()) {
        s.cert_blob = *rt.Cert;
        s.key_blob = *rt.Key;
      }
      if (!rt.Ca.value_or("").empty()) {
        if (CountPemCertificates(*rt.Ca) == 0) throw Error("Failed to parse root certificate");
        s.ca_blob = *rt.Ca;
      } else {
        // libcurl does not read these variables itself; the roots they name are
        // trusted next to the system's.
        const std::string system_dir = SystemCaDirectory();
        std::string dirs_path = system_dir;
        std::string blob;
        auto file = env("SSL_CERT_FILE");
        auto dirs = env("SSL_CERT_DIR");
        size_t read_so_far = 0;
        if (file && !file->empty()) AppendTrustedFile(*file, blob, read_so_far);
        if (dirs && !dirs->empty()) {
          std::stringstream list(*dirs);
          std::string dir;
          while (std::getline(list, dir, kPathListSeparator)) {
            if (dir.empty()) continue;
            if (IsHashedCaDirectory(dir)) {
              dirs_path = dirs_path.empty() ? dir : dir + ":" + dirs_path;
              continue;
            }
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
              // Folders, pipes and devices beside the certificates are passed over.
              if (!entry.is_regular_file(ec)) continue;
              AppendTrustedFile(entry.path().string(), blob, read_so_far);
            }
          }
        }
        // A blob replaces libcurl's default bundle file: without a hashed
        // system directory the system's roots must travel in it.
        const bool has_roots = blob.find("-----BEGIN CERTIFICATE-----") != std::string::npos;
        if (has_roots && system_dir.empty()) blob = SystemCaBundle() + blob;
        // Without a certificate the blob would only fail the handshake.
        if (has_roots) s.ca_blob = std::move(blob);
        if (!dirs_path.empty()) s.ca_path = std::move(dirs_path);
        s.skip_ca_file = !system_dir.empty();
      }
    }
  }
  s.read_timeout_ms = rt.ReadTimeout.value_or(0);
  s.connect_timeout_s = rt.ConnectTimeout.value_or(0);
  s.idle_timeout_ms = rt.IdleTimeout.value_or(0);
  s.max_idle = rt.MaxIdleConns.value_or(0);
  s.local_addr = rt.LocalAddr.value_or("");
  return s;
}

void SetBlob(CURL* easy, CURLoption option, const std::string& data) {
  curl_blob blob{const_cast<char*>(data.data()), data.size(), CURL_BLOB_COPY};
  curl_easy_setopt(easy, option, &blob);
}

using SteadyClock = std::chrono::steady_clock;

// The last guard before the wire, whatever prepared the request: a control
// character in the request line or a header could end the line and start a
// header (or a request) of its own. The settings are checked where the client
// is made; this catches what any other path might bring. Values are never
// quoted: the authorization and token headers are secrets.
void RefuseControlCharacters(const std::string& method, const std::string& url,
                             const StringMap& headers) {
  auto refuse = [](const std::string& what, unsigned char c) {
    throw InvalidArgument(what + " holds the control character " + ByteName(c) +
                          "; the request was not sent");
  };
  if (auto c = FirstControlCharacter(method)) refuse("the request's method", *c);
  if (auto c = FirstControlCharacter(url)) refuse("the request's address", *c);
  for (const auto& [name, value] : headers) {
    if (!value || name == "content-length") continue;
    if (auto c = FirstControlCharacter(name)) refuse("the name of a request header", *c);
    if (auto c = FirstControlCharacter(*value)) refuse("the request header \"" + name + "\"", *c);
  }
}

// Content-Length as a plain decimal number that fits, nullopt for anything
// else ("0x73", "+5", "1 2", twenty digits). libcurl reads such values its own
// way (the leading digits, or no length at all), which lets a short or
// misframed answer pass as complete.
std::optional<curl_off_t> PlainLength(std::string_view value) {
  if (value.empty() || value.size() > 19) return std::nullopt;
  for (char ch : value) {
    if (ch < '0' || ch > '9') return std::nullopt;
  }
  return ParseInt64(value);
}

// Past this size an answer of unknown length is given room up to the limit at
// once (see OnBody). Listing pages, the largest real answers, stay below it.
constexpr size_t kGrowByDoublingUpTo = size_t{4} << 20;

// What one exchange gathers, and why this side ended it early, if it did.
struct Collect {
  CURL* easy = nullptr;
  Response* response = nullptr;
  std::vector<std::pair<std::string, std::string>> raw;  // names as received
  bool expects_body = true;
  int status = 0;  // of the latest status line
  // Whether the latest header block ended with its empty line: an answer cut
  // off before that is incomplete, whatever libcurl makes of it.
  bool header_complete = false;
  curl_off_t announced = -1;  // Content-Length of the final answer, when known
  std::optional<curl_off_t> length_header;  // of the latest header block
  enum class Stop { kNone, kTooLarge, kStalled, kBadLength, kInterrupted } stop = Stop::kNone;
  // The stall clock runs from the moment the connection stands.
  bool connected = false;
  SteadyClock::time_point last_byte;
  curl_off_t uploaded = 0;
  std::chrono::milliseconds stall_limit{0};
  // Only for an observed exchange (CurlTransport::Observe): where its facts
  // go, whether it runs over TLS and verifies the peer, and when the latest
  // header block was complete.
  ConnectionFacts* facts = nullptr;
  bool tls = false;
  bool verifies = false;
  absl::Time header_done;
  SteadyClock::time_point started;
  std::optional<SteadyClock::time_point> first_sent;
};

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* c = static_cast<Collect*>(user);
  const size_t len = size * n;
  c->last_byte = SteadyClock::now();
  std::string& body = c->response->Body;
  if (len > kMaxAnswerBytes - body.size()) {
    c->stop = Collect::Stop::kTooLarge;
    return 0;  // anything but len aborts the transfer
  }
  if (body.size() + len > body.capacity()) {
    // The body is held once while it arrives. An announced length is taken at
    // once, so the body is read into one allocation of its own size. Without
    // one, small answers grow by doubling; a large one is given room up to the
    // limit in one step. A block that large is a mapping of its own, whose
    // pages the kernel backs only as they are written: it costs what arrives,
    // and it never moves. Doubling all the way held the old copy beside the new one
    // at every step, and since the heap keeps what is freed, every old copy
    // stayed: a refused 100 MB answer peaked at 145 to 210 MB.
    size_t want = std::max(body.size() + len, body.capacity() * 2);
    if (c->announced >= 0) {
      want = std::max(body.size() + len, static_cast<size_t>(c->announced));
    } else if (want > kGrowByDoublingUpTo) {
      want = kMaxAnswerBytes;
    }
    // reserve() may round up to twice the old capacity; a fresh string takes
    // exactly what it is asked for.
    std::string bigger;
    bigger.reserve(std::min(want, kMaxAnswerBytes));
    bigger.append(body);
    body.swap(bigger);
  }
  body.append(data, len);
  return len;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* c = static_cast<Collect*>(user);
  c->last_byte = SteadyClock::now();
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line (an interim answer or a proxy's CONNECT reply came
    // first): start over.
    c->response->Headers.clear();
    c->raw.clear();
    c->header_complete = false;
    c->length_header.reset();
    size_t sp = line.find(' ');
    c->response->StatusMessage = sp == std::string_view::npos ? "" : std::string(line.substr(sp + 1));
    c->status = static_cast<int>(ParseInt64(c->response->StatusMessage.substr(0, 3)).value_or(0));
    return size * n;
  }
  if (line.empty()) {
    c->header_complete = true;
    // End of a header block. A final answer announcing more than the limit is
    // refused before a byte of its body is taken.
    curl_off_t length = -1;
    curl_easy_getinfo(c->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (c->status >= 200 && c->expects_body && length >= 0) {
      c->announced = length;
      if (static_cast<uint64_t>(length) > kMaxAnswerBytes) {
        c->stop = Collect::Stop::kTooLarge;
        return 0;
      }
    }
    return size * n;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return size * n;
  std::string name(line.substr(0, colon));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (EqualFold(name, "content-length")) {
    // A length that is no plain number, or two lengths that disagree, leave
    // no way to tell where the body ends.
    std::optional<curl_off_t> length = PlainLength(value);
    if (!length || (c->length_header && *c->length_header != *length)) {
      c->stop = Collect::Stop::kBadLength;
      return 0;
    }
    c->length_header = length;
  }
  c->response->Headers.try_emplace(ToLowerAscii(name), std::string(value));
  bool merged = false;
  for (auto& [n2, v] : c->raw) {
    if (n2 == name) {
      v += value;
      merged = true;
      break;
    }
  }
  if (!merged) c->raw.emplace_back(name, std::string(value));
  return size * n;
}

int OnConnected(void* user, char*, char*, int, int) {
  auto* c = static_cast<Collect*>(user);
  c->connected = true;
  c->last_byte = SteadyClock::now();
  return CURL_PREREQFUNC_OK;
}

// The printable ASCII of a name as it is; other bytes as \xNN, so that a
// certificate's names stay on one line whatever they hold.
std::string Printable(const unsigned char* data, int size) {
  std::string out;
  for (int i = 0; i < size; ++i) {
    const unsigned char ch = data[i];
    if (ch >= 0x20 && ch < 0x7f) {
      out += static_cast<char>(ch);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", ch);
      out += escaped;
    }
  }
  return out;
}

// An address of a certificate's IP name: dotted for IPv4, and for IPv6 in
// the short form (RFC 5952: lower case, the longest run of two or more zero
// groups as "::").
std::string AddressText(const ASN1_OCTET_STRING* address) {
  const unsigned char* b = ASN1_STRING_get0_data(address);
  const int size = ASN1_STRING_length(address);
  if (size == 4) {
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
  }
  if (size != 16) return Printable(b, size);
  int groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = b[2 * i] << 8 | b[2 * i + 1];
  int run_start = -1, run_length = 0;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > run_length && j - i >= 2) {
      run_start = i;
      run_length = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == run_start) {
      out += "::";
      i += run_length - 1;
      continue;
    }
    char group[6];
    std::snprintf(group, sizeof group, "%x", groups[i]);
    if (!out.empty() && out.back() != ':') out += ':';
    out += group;
  }
  return out;
}

// A distinguished name on one line, its parts in the certificate's order:
// "C=DE, O=Example, CN=127.0.0.1". Control characters and bytes beyond ASCII
// come escaped.
std::string NameLine(const X509_NAME* name) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr) return "";
  X509_NAME_print_ex(bio, name, 0, XN_FLAG_ONELINE & ~XN_FLAG_SPC_EQ);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string out(data, size > 0 ? static_cast<size_t>(size) : 0);
  BIO_free(bio);
  return out;
}

PeerCertificate ReadCertificate(X509* cert) {
  PeerCertificate out;
  out.subject = NameLine(X509_get_subject_name(cert));
  out.issuer = NameLine(X509_get_issuer_name(cert));
  auto* names = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
    auto text = [](const ASN1_IA5STRING* s) {
      return Printable(ASN1_STRING_get0_data(s), ASN1_STRING_length(s));
    };
    switch (name->type) {
      case GEN_DNS: out.names.push_back("DNS:" + text(name->d.dNSName)); break;
      case GEN_IPADD: out.names.push_back("IP:" + AddressText(name->d.iPAddress)); break;
      case GEN_EMAIL: out.names.push_back("email:" + text(name->d.rfc822Name)); break;
      case GEN_URI: out.names.push_back("URI:" + text(name->d.uniformResourceIdentifier)); break;
      default: break;
    }
  }
  GENERAL_NAMES_free(names);
  const ASN1_TIME* not_after = X509_get0_notAfter(cert);
  std::tm tm{};
  if (ASN1_TIME_to_tm(not_after, &tm) == 1) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    out.not_after = text;
  }
  int days = 0, seconds = 0;
  if (ASN1_TIME_diff(&days, &seconds, nullptr, not_after) == 1) {
    // Whole days counted down: an hour past the end is day -1, not day 0.
    const int64_t left = int64_t{days} * 86400 + seconds;
    out.days_left = left >= 0 ? left / 86400 : -((-left + 86399) / 86400);
  }
  return out;
}

// The TLS session of the connection that `easy` is using, while it is in use;
// null when there is none or libcurl does its TLS with another library than
// OpenSSL.
SSL* LiveSsl(CURL* easy) {
  const curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
      info->backend != CURLSSLBACKEND_OPENSSL) {
    return nullptr;
  }
  return static_cast<SSL*>(info->internals);
}

// The TLS facts of a connection whose handshake is done: version, cipher,
// whether the peer verified, and its certificate.
void ReadTls(SSL* ssl, bool verifies, ConnectionFacts& facts) {
  facts.tls_version = SSL_get_version(ssl);
  if (const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl)) {
    facts.tls_cipher = SSL_CIPHER_get_name(cipher);
  }
  // libcurl checked the chain and the name before this point, or the
  // handshake would have failed: the verify result adds the chain's own word.
  facts.tls_verified = verifies && SSL_get_verify_result(ssl) == X509_V_OK;
  if (X509* cert = SSL_get1_peer_certificate(ssl)) {
    facts.certificate = ReadCertificate(cert);
    X509_free(cert);
  }
}

// OnConnected of an observed exchange: the connection stands and its
// handshake is done, and the request is not yet sent.
int OnConnectedObserved(void* user, char* conn_primary_ip, char* conn_local_ip,
                        int conn_primary_port, int conn_local_port) {
  auto* c = static_cast<Collect*>(user);
  if (SSL* ssl = c->tls ? LiveSsl(c->easy) : nullptr) ReadTls(ssl, c->verifies, *c->facts);
  return OnConnected(user, conn_primary_ip, conn_local_ip, conn_primary_port, conn_local_port);
}

// OnHeader of an observed exchange: notes when a header block was complete.
size_t OnHeaderObserved(char* data, size_t size, size_t n, void* user) {
  const size_t taken = OnHeader(data, size, n, user);
  std::string_view line(data, size * n);
  if (line == "\r\n" || line == "\n") static_cast<Collect*>(user)->header_done = absl::Now();
  return taken;
}

// libcurl's report of an observed exchange, for the moment its first bytes
// left (a TLS hello, a CONNECT or the request): the connection stood then.
int OnDebugObserved(CURL*, curl_infotype type, char*, size_t, void* user) {
  auto* c = static_cast<Collect*>(user);
  if (!c->first_sent && (type == CURLINFO_SSL_DATA_OUT || type == CURLINFO_HEADER_OUT ||
                         type == CURLINFO_DATA_OUT)) {
    c->first_sent = SteadyClock::now();
  }
  return 0;
}

// Called by libcurl while the transfer runs, at least about once a second even
// when nothing moves.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* c = static_cast<Collect*>(user);
  // A signal abandons the exchange wherever it stands: resolving, connecting,
  // the handshake, sending or waiting for the answer.
  if (InterruptSignal() != 0) {
    c->stop = Collect::Stop::kInterrupted;
    return 1;
  }
  if (!c->connected || c->stall_limit.count() == 0) return 0;
  const auto now = SteadyClock::now();
  if (ulnow != c->uploaded) {
    c->uploaded = ulnow;
    c->last_byte = now;
  }
  if (now - c->last_byte < c->stall_limit) return 0;
  c->stop = Collect::Stop::kStalled;
  return 1;
}

// libcurl keeps time limits in milliseconds as an int; longer ones (over 24
// days) are no limit in practice.
long Milliseconds(int64_t seconds) {
  constexpr int64_t kMax = std::numeric_limits<int>::max();
  return static_cast<long>(seconds > kMax / 1000 ? kMax : seconds * 1000);
}

// The connection closed in the middle of the answer's header. libcurl may
// take what came as the whole answer, which for a command that ignores the
// body would pass as success.
const std::string kHeaderCut = "the answer ended early, before the end of its header";

const std::string kAbandoned = "abandoned: the run was interrupted";

const std::string kTooLarge =
    "the answer is larger than the limit of " + std::to_string(kMaxAnswerBytes >> 20) + " MiB";

// Which of the time limits handed to libcurl are ours, so that its "timed out"
// can be told apart: it reports each the same way.
struct OurLimits {
  bool connect_first = false;    // XFR_CONNECT_TIMEOUT acts first while connecting
  bool request_overall = false;  // XFR_REQUEST_TIMEOUT is the overall limit
  bool request_before_connect = false;  // ... and no connect limit is shorter
};

// The failure text of an exchange that did not produce a complete answer.
std::string Describe(CURLcode rc, const char* errbuf, const Collect& c, const WaitLimits& limits,
                     const OurLimits& ours) {
  const std::string curl_detail = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
  const size_t got = c.response->Body.size();
  switch (c.stop) {
    case Collect::Stop::kTooLarge:
      if (c.announced >= 0 && static_cast<uint64_t>(c.announced) > kMaxAnswerBytes) {
        return kTooLarge + ": its Content-Length is " + std::to_string(c.announced) + " bytes";
      }
      return kTooLarge + ": more than " + std::to_string(kMaxAnswerBytes) + " bytes arrived";
    case Collect::Stop::kStalled:
      return "no answer byte for " + std::to_string(limits.stall_seconds) + " s (" +
             kStallLimitVariable + ")";
    case Collect::Stop::kBadLength:
      return "the answer's Content-Length is not one plain decimal number of bytes, so its end "
             "cannot be told";
    case Collect::Stop::kInterrupted:
      return kAbandoned;
    case Collect::Stop::kNone:
      break;
  }
  if (rc == CURLE_OPERATION_TIMEDOUT && !c.connected && ours.connect_first) {
    return "could not connect within " + std::to_string(limits.connect_seconds) + " s (" +
           kConnectLimitVariable + ")";
  }
  if (rc == CURLE_OPERATION_TIMEDOUT && ours.request_overall &&
      (c.connected || ours.request_before_connect)) {
    return "the request took longer than " + std::to_string(limits.request_seconds) + " s (" +
           kRequestLimitVariable + ")";
  }
  // libcurl keeps a header line to a size of its own and reports a longer one
  // as running out of memory.
  if (rc == CURLE_OUT_OF_MEMORY && !c.header_complete) return "the answer's header is too large";
  if (rc == CURLE_PARTIAL_FILE && !c.header_complete) return kHeaderCut;
  if (rc == CURLE_PARTIAL_FILE) {
    if (c.announced >= 0) {
      return "the answer ended early: " + std::to_string(got) + " of its " +
             std::to_string(c.announced) + " body bytes arrived";
    }
    return "the answer ended early, after " + std::to_string(got) + " body bytes: " + curl_detail;
  }
  // A proxy that refuses the tunnel (wrong credentials, say) sent an answer of
  // its own: no byte of the service's answer was on its way.
  long connect_code = 0;
  curl_easy_getinfo(c.easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);
  if (connect_code >= 300) {
    return "the proxy refused the connection with status " + std::to_string(connect_code) +
           ": " + curl_detail;
  }
  if (rc == CURLE_RECV_ERROR && c.status != 0) {
    return "the connection broke while the answer arrived, after " + std::to_string(got) +
           " body bytes: " + curl_detail;
  }
  return curl_detail;
}

// Failures of the connection itself, as opposed to answers we refuse (too
// large, too slow once connected) or settings that cannot work (certificates).
bool IsConnectionFailure(CURLcode rc, const Collect& c) {
  if (c.stop != Collect::Stop::kNone) return false;
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return true;
    case CURLE_OPERATION_TIMEDOUT:
      return !c.connected;
    default:
      return false;
  }
}

// What libcurl tells of an exchange that ran: the address, the times of its
// steps and the answer's status and Date.
void NoteExchange(CURL* easy, const Collect& c, ConnectionFacts& facts) {
  char* ip = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip != nullptr) {
    facts.remote_ip = ip;
  }
  long port = 0;
  curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &port);
  facts.remote_port = static_cast<int>(port);
  long connects = 0;
  curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
  facts.reused_connection = c.connected && connects == 0;
  if (!facts.reused_connection) {
    curl_off_t resolved = 0, connected = 0, handshaken = 0;
    curl_easy_getinfo(easy, CURLINFO_NAMELOOKUP_TIME_T, &resolved);
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected);
    curl_easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &handshaken);
    // A step that finished has a time; resolving a literal address may take
    // none worth counting, which the connection standing shows all the same.
    // libcurl tells the time of connecting only once the whole connection,
    // TLS and tunnel included, stands: for one whose handshake or tunnel
    // failed, the moment its first bytes left stands in.
    if (connected == 0 && c.first_sent) {
      connected = std::max<curl_off_t>(
          1, std::chrono::duration_cast<std::chrono::microseconds>(*c.first_sent - c.started)
                 .count());
    }
    if (resolved > 0 || connected > 0) facts.resolve_ms = static_cast<double>(resolved) / 1000;
    if (connected > 0) facts.connect_ms = static_cast<double>(connected) / 1000;
    if (handshaken > 0) facts.tls_ms = static_cast<double>(handshaken) / 1000;
  }
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  facts.status_code = static_cast<int>(status);
  // A proxy's reply to CONNECT is no answer: libcurl keeps its status apart.
  if (status != 0) {
    if (auto it = c.response->Headers.find("date"); it != c.response->Headers.end()) {
      facts.date_header = it->second;
    }
    if (c.header_complete) facts.answered_at = c.header_done;
  }
}

// The step at which an exchange that got no complete answer stopped.
ConnectionFacts::Stage FailedStage(CURLcode rc, const Collect& c, const ConnectionFacts& facts) {
  using Stage = ConnectionFacts::Stage;
  // Once the connection stood, what went wrong went wrong with the answer.
  if (rc == CURLE_OK || c.connected) return Stage::kAnswer;
  long connect_code = 0;
  curl_easy_getinfo(c.easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);
  if (connect_code >= 300) return Stage::kProxy;
  const bool proxied = !facts.proxy.empty();
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      return Stage::kProxy;
    case CURLE_COULDNT_RESOLVE_HOST:
      return Stage::kResolve;
    case CURLE_COULDNT_CONNECT:
      return proxied ? Stage::kProxy : Stage::kConnect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return Stage::kTls;
    default:
      break;
  }
  // Timed out or abandoned on the way: at the first step that did not finish.
  // Through a proxy, resolving and connecting reach the proxy, and a TLS
  // exchange waits for its tunnel before the handshake.
  if (!facts.resolve_ms) return proxied ? Stage::kProxy : Stage::kResolve;
  if (!facts.connect_ms) return proxied ? Stage::kProxy : Stage::kConnect;
  if (proxied && c.tls && connect_code == 0) return Stage::kProxy;
  if (c.tls && !facts.tls_ms) return Stage::kTls;
  return Stage::kAnswer;
}

// Hands libcurl the proxy of the settings, or none: an empty CURLOPT_PROXY and
// CURLOPT_NOPROXY stop libcurl from consulting the environment.
void UseProxy(CURL* easy, const Settings& s) {
  if (s.proxy) {
    curl_easy_setopt(easy, CURLOPT_PROXY, s.proxy->url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    if (s.proxy->has_user) {
      curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
      curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, s.proxy->user.c_str());
      curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, s.proxy->password.c_str());
    }
  } else {
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  }
}

// What the certificate's look (below) reads while its connection is alive.
struct Look {
  CURL* easy = nullptr;
  ConnectionFacts* facts = nullptr;
  bool read = false;
};

int OnLookProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  if (InterruptSignal() != 0) return 1;
  auto* look = static_cast<Look*>(user);
  SSL* ssl = look->read ? nullptr : LiveSsl(look->easy);
  if (ssl != nullptr && SSL_is_init_finished(ssl)) {
    ReadTls(ssl, /*verifies=*/false, *look->facts);
    look->read = true;
  }
  return 0;
}

// Reads the certificate of a server whose certificate did not verify, for an
// observed exchange: a second connection to `url` through the same proxy,
// within the connect limit and what is left of the overall one (`total_ms`,
// 0 for none), makes the handshake without verifying and is closed again.
// Nothing is sent on it, and no client certificate is shown to that server.
void LookAtCertificate(const std::string& url, const Settings& s, long connect_ms, long total_ms,
                       ConnectionFacts& facts) {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return;
  Look look{easy, &facts};
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
  UseProxy(easy, s);
  if (!s.local_addr.empty()) curl_easy_setopt(easy, CURLOPT_INTERFACE, s.local_addr.c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
  if (total_ms > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, total_ms);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnLookProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &look);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_perform(easy);
  curl_easy_cleanup(easy);
}

}  // namespace

// The handles of one tag. An exchange takes an idle handle (with the
// connection it keeps) or makes one, and gives it back when done: exchanges
// one after another share one connection; exchanges at the same time (a
// batch's parallel lines) get one each, so there are never more connections
// than exchanges in flight.
struct CurlTransport::Pooled {
  std::mutex mu;
  bool initialised = false;
  Settings settings;
  std::vector<CURL*> idle;
  ~Pooled() {
    for (CURL* easy : idle) curl_easy_cleanup(easy);
  }
};

namespace {

// One handle of a tag, held for one exchange and given back at its end.
class HeldHandle {
 public:
  HeldHandle(std::mutex& mu, std::vector<CURL*>& idle, CURL* easy)
      : mu_(mu), idle_(idle), easy_(easy) {}
  ~HeldHandle() {
    std::lock_guard<std::mutex> lock(mu_);
    idle_.push_back(easy_);
  }
  HeldHandle(const HeldHandle&) = delete;
  HeldHandle& operator=(const HeldHandle&) = delete;
  CURL* get() const { return easy_; }

 private:
  std::mutex& mu_;
  std::vector<CURL*>& idle_;
  CURL* easy_;
};

}  // namespace

CurlTransport::CurlTransport(std::ostream* trace, EnvLookup env) : trace_(trace), env_(env) {
  GlobalInit();
}

CurlTransport::~CurlTransport() = default;

size_t CurlTransport::PoolSize() const {
  std::lock_guard<std::mutex> lock(pool_mu_);
  return pool_.size();
}

Response CurlTransport::DoRequest(const Request& request, const RuntimeObject& runtime) {
  ConnectionFacts* facts = observed_;
  if (facts == nullptr) return Send(request, runtime, nullptr);
  *facts = ConnectionFacts{};
  try {
    return Send(request, runtime, facts);
  } catch (const Error& e) {
    facts->failure = e.Text();
    throw;
  }
}

Response CurlTransport::Send(const Request& request, const RuntimeObject& runtime,
                             ConnectionFacts* facts) {
  std::string method = request.Method.value_or("GET");
  std::string protocol = ToLowerAscii(request.Protocol.value_or("http"));
  std::string domain;
  if (auto it = request.Headers.find("host"); it != request.Headers.end() && it->second) {
    domain = *it->second;
  } else {
    domain = request.Domain;
  }
  if (facts != nullptr) facts->host = domain;
  Request routed = request;
  routed.Domain = domain;
  routed.Protocol = protocol;
  std::string url = BuildUrl(routed);
  RefuseControlCharacters(method, url, request.Headers);
  // No request starts once the run was asked to stop.
  if (InterruptSignal() != 0) {
    throw Error(MaskUrlPasswords(method + " " + url.substr(0, url.find('?')) +
                                 ": not sent: the run was interrupted"));
  }
  if (trace_) *trace_ << "> " << method << " " << MaskUrlPasswords(url) << "\n";
  const WaitLimits limits = GetWaitLimits(env_);

  std::string tag = runtime.GetClientTag(domain);
  std::shared_ptr<Pooled> pooled;
  {
    std::lock_guard<std::mutex> lock(pool_mu_);
    auto& slot = pool_[tag];
    if (!slot) slot = std::make_shared<Pooled>();
    pooled = slot;
  }

  CURL* taken = nullptr;
  {
    std::lock_guard<std::mutex> lock(pooled->mu);
    if (!pooled->initialised) {
      pooled->settings = MakeSettings(protocol, domain, runtime, env_);
      pooled->initialised = true;
    }
    if (!pooled->idle.empty()) {
      taken = pooled->idle.back();
      pooled->idle.pop_back();
    }
  }
  if (taken == nullptr) taken = curl_easy_init();
  if (taken == nullptr) throw Error("cannot create an HTTP client");
  const HeldHandle held(pooled->mu, pooled->idle, taken);
  CURL* easy = held.get();
  // Fixed by the tag's first request, never changed after: read without the lock.
  const Settings& s = pooled->settings;
  // Reset keeps the handle's live connections; only the options start over.
  curl_easy_reset(easy);

  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect comes back as the answer it is (and fails there): following it
  // would send the signed request to wherever the answer points.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);

  // The proxy comes from our own choice only.
  UseProxy(easy, s);

  if (s.ignore_ssl) {
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
  } else {
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Where the TLS library checks revocation, a certificate whose revocation
    // cannot be looked up (no distribution point, none reachable) still
    // passes; a revoked one fails. TLS libraries that do not check ignore it.
    long ssl_options = CURLSSLOPT_REVOKE_BEST_EFFORT;
    // The system's store of roots, next to any bundle of our own.
    if (kRootsFromSystemStore) ssl_options |= CURLSSLOPT_NATIVE_CA;
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, ssl_options);
    if (s.ca_blob) SetBlob(easy, CURLOPT_CAINFO_BLOB, *s.ca_blob);
    if (s.skip_ca_file) curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    if (s.ca_path) curl_easy_setopt(easy, CURLOPT_CAPATH, s.ca_path->c_str());
    if (s.cert_blob) {
      SetBlob(easy, CURLOPT_SSLCERT_BLOB, *s.cert_blob);
      curl_easy_setopt(easy, CURLOPT_SSLCERTTYPE, "PEM");
      SetBlob(easy, CURLOPT_SSLKEY_BLOB, *s.key_blob);
      curl_easy_setopt(easy, CURLOPT_SSLKEYTYPE, "PEM");
    }
  }
  // The overall limit of the options and ours both hold: the shorter one acts.
  const long whole = limits.request_seconds > 0 ? Milliseconds(limits.request_seconds) : 0;
  const long total_ms = s.read_timeout_ms <= 0 ? whole
                        : whole == 0           ? static_cast<long>(s.read_timeout_ms)
                                               : std::min(whole, static_cast<long>(s.read_timeout_ms));
  if (total_ms > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, total_ms);
  // The dial limit of the options and ours both hold: the shorter one acts.
  // Without either, libcurl's own default is lifted too, as 0 promises.
  const long ours = limits.connect_seconds > 0 ? Milliseconds(limits.connect_seconds) : 0;
  const long dial = s.connect_timeout_s > 0 ? Milliseconds(s.connect_timeout_s) : 0;
  long connect_ms = ours == 0 ? dial : dial == 0 ? ours : std::min(ours, dial);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   connect_ms > 0 ? connect_ms : static_cast<long>(std::numeric_limits<int>::max()));
  OurLimits our_limits;
  our_limits.connect_first = ours > 0 && ours <= connect_ms && (total_ms <= 0 || ours <= total_ms);
  our_limits.request_overall = whole > 0 && whole == total_ms;
  our_limits.request_before_connect = connect_ms <= 0 || connect_ms >= total_ms;
  if (s.idle_timeout_ms > 0) {
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>((s.idle_timeout_ms + 999) / 1000));
  }
  if (s.max_idle > 0) curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, static_cast<long>(s.max_idle));
  if (!s.local_addr.empty()) curl_easy_setopt(easy, CURLOPT_INTERFACE, s.local_addr.c_str());

  // Method and body.
  if (method == "GET" && !request.Body) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (request.Body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.Body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.Body->data());
  }

  // Headers exactly as prepared; libcurl's defaults that we do not send are removed.
  struct curl_slist* list = nullptr;
  bool has_content_type = false;
  for (const auto& [name, value] : request.Headers) {
    if (!value || name == "content-length") continue;
    std::string sent_name = name == "host" ? "Host" : name == "user-agent" ? "User-Agent" : name;
    if (ToLowerAscii(name) == "content-type") has_content_type = true;
    // "name;" is libcurl's spelling of a header with an empty value.
    std::string line = value->empty() ? sent_name + ";" : sent_name + ": " + *value;
    list = curl_slist_append(list, line.c_str());
    if (trace_ && name != "Proxy-Authorization" && name != "x-qbk-security-token") {
      *trace_ << "> " << sent_name << ": " << MaskUrlPasswords(*value) << "\n";
    }
  }
  list = curl_slist_append(list, "Expect:");
  list = curl_slist_append(list, "Accept:");
  if (request.Body && !has_content_type) list = curl_slist_append(list, "Content-Type:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

  Response response;
  Collect collect;
  collect.easy = easy;
  collect.response = &response;
  collect.expects_body = method != "HEAD";
  collect.stall_limit = std::chrono::milliseconds(Milliseconds(limits.stall_seconds));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &collect);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &collect);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnConnected);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &collect);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &collect);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  // An observed exchange notes what it meets on the way (see Observe); its
  // callbacks wrap the usual ones, so that an exchange not observed runs as
  // it always did.
  if (facts != nullptr) {
    collect.facts = facts;
    collect.tls = protocol == "https";
    collect.verifies = collect.tls && !s.ignore_ssl;
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeaderObserved);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnConnectedObserved);
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, OnDebugObserved);
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &collect);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    collect.started = SteadyClock::now();
    if (s.proxy) facts->proxy = s.proxy->url;
    facts->attempted = true;
  }

  CURLcode rc = curl_easy_perform(easy);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(list);
  if (facts != nullptr) {
    NoteExchange(easy, collect, *facts);
    if (rc != CURLE_OK || !collect.header_complete) {
      facts->failed_at = FailedStage(rc, collect, *facts);
    }
    if (facts->failed_at == ConnectionFacts::Stage::kTls) {
      facts->tls_failure = MaskUrlPasswords(errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc));
      // A certificate that did not verify is what a diagnosis most needs to
      // see: it is read over a connection of its own, never this one, and
      // within what is left of the overall limit.
      curl_off_t spent_us = 0;
      curl_easy_getinfo(easy, CURLINFO_TOTAL_TIME_T, &spent_us);
      const long left_ms = total_ms <= 0 ? 0 : total_ms - static_cast<long>(spent_us / 1000);
      if (rc == CURLE_PEER_FAILED_VERIFICATION && InterruptSignal() == 0 &&
          (total_ms <= 0 || left_ms > 0)) {
        LookAtCertificate(url, s, connect_ms > 0 ? connect_ms : std::numeric_limits<int>::max(),
                          left_ms, *facts);
      }
    }
  }
  if (rc == CURLE_OK && !collect.header_complete) {
    throw ConnectionError(MaskUrlPasswords(method + " " + url.substr(0, url.find('?')) + ": " +
                                           kHeaderCut));
  }
  if (rc != CURLE_OK) {
    // libcurl's own messages may quote the address, so the whole text is masked.
    std::string text = MaskUrlPasswords(method + " " + url.substr(0, url.find('?')) + ": " +
                                        Describe(rc, errbuf, collect, limits, our_limits));
    if (IsConnectionFailure(rc, collect)) throw ConnectionError(std::move(text));
    throw Error(std::move(text));
  }
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  response.StatusCode = static_cast<int>(status);
  if (trace_) {
    *trace_ << "< HTTP/1.1 " << response.StatusMessage << "\n";
    for (const auto& [name, value] : collect.raw) {
      *trace_ << "< " << name << ": " << MaskUrlPasswords(value) << "\n";
    }
    trace_->flush();
  }
  return response;
}

ConnectionPlan PlanConnection(const std::string& protocol, const std::string& domain,
                              const RuntimeObject& runtime, EnvLookup env) {
  GlobalInit();
  const Settings s = MakeSettings(ToLowerAscii(protocol), domain, runtime, env);
  ConnectionPlan plan;
  if (s.proxy) {
    plan.proxy = s.proxy->url;
    plan.proxy_has_user = s.proxy->has_user;
  }
  plan.limits = GetWaitLimits(env);
  return plan;
}

Transport& DefaultTransport() {
  static CurlTransport transport(TraceSwitch(ProcessEnv("DEBUG")) ? &std::cout : nullptr);
  return transport;
}

}  // namespace xfr::pipeline
