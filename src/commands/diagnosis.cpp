/*
 * Turns the recorded facts of one exchange with the service into report rows: ClockRow judges the
 * time offset, CredentialRow the outcome of the signed read, and NetworkRows the path from the
 * proxy to the answer. The three share no state and do not depend on one another, so a caller may
 * build them in whatever order the report should have. Messages, names and the Date header go
 * through Shown on their way into a row, and Row puts the parts together. Within each judge the
 * order of the tests decides the verdict: the first cause that fits is the one reported.
 */
#include "commands/diagnosis.h"

#include <cmath>
#include <cstdio>

#include "core/strings.h"

namespace xfr::commands::diagnosis {
namespace {

// What a server sent, fit for one line of a report: controls escaped, and
// no longer than a line should be.
std::string Shown(std::string_view text, size_t max_bytes = 300) {
  std::string scratch;
  // The limit counts the bytes before escaping, so text full of control characters can come out
  // longer than max_bytes. Whether anything was cut has to be asked of the original size, because
  // escaping changes the length.
  const bool cut = text.size() > max_bytes;
  // The result is copied into a string of its own while scratch is still alive, so nothing
  // returned can refer to the local buffer.
  std::string out(EscapeControls(CutUtf8(text, max_bytes), scratch));
  return cut ? out + "..." : out;
}

// Rounds to whole milliseconds, so 12.6 becomes "13 ms". snprintf never writes past the 32 bytes;
// an absurdly large value is cut short instead.
std::string Millis(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f ms", ms);
  return text;
}

// `result` should be one of the four k constants of the header: the counts and the text layout in
// doctor.cpp compare against them and rely on their short length.
CheckRow Row(std::string check, const char* result, std::string found, std::string advice = "") {
  return {std::move(check), result, std::move(found), std::move(advice)};
}

// Whether the certificate names `host`: an IP address among its IP names, a
// host name among its DNS names (a "*." name covers one label).
bool CertificateNames(const pipeline::PeerCertificate& cert, const std::string& host) {
  const std::string lower = ToLowerAscii(host);
  for (const std::string& name : cert.names) {
    // An IP name is compared as plain text after its three-letter prefix, so it must be spelled
    // exactly as the host is.
    if (name.starts_with("IP:") && name.substr(3) == host) return true;
    if (!name.starts_with("DNS:")) continue;
    const std::string dns = ToLowerAscii(name.substr(4));
    if (dns == lower) return true;
    if (dns.starts_with("*.")) {
      const size_t dot = lower.find('.');
      // The host from its first dot on must equal the pattern without its star. With
      // "*.example.com", "a.example.com" gives ".example.com" and matches; "a.b.example.com" gives
      // ".b.example.com" and does not; "example.com" gives ".com" and does not. The dot > 0 test
      // refuses a host whose first label is empty.
      if (dot != std::string::npos && dot > 0 && lower.substr(dot) == dns.substr(1)) return true;
    }
  }
  return false;
}

// An IPv4 or IPv6 address written as such: nothing to look up.
bool IsAddress(const std::string& host) {
  // A colon is enough to tell IPv6 only because the host arrives without its port; "gw:8080" would
  // pass for an address here.
  if (host.find(':') != std::string::npos) return true;
  int dots = 0;
  for (char c : host) {
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') return false;
  }
  // Only the shape is looked at, digits and exactly three dots. The answer merely chooses the
  // wording of the name resolution row. An empty host has no dots and counts as a name.
  return dots == 3;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out.empty() ? "none" : out;
}

}  // namespace

// Accepts only the one fixed form, read as UTC because GMT is matched as literal text and carries
// no offset. Space around the value is trimmed first; a different date form gives nullopt, which
// ClockRow reports as an unmeasurable offset.
std::optional<absl::Time> ParseHttpDate(std::string_view text) {
  absl::Time t;
  std::string err;
  if (absl::ParseTime("%a, %d %b %Y %H:%M:%S GMT", std::string(TrimSpace(text)), absl::UTCTimeZone(),
                      &t, &err)) {
    return t;
  }
  return std::nullopt;
}

// The sign is dropped, so the caller must say which way the offset goes. Two units are shown and
// the rest is cut off, not rounded: 252 s gives "4 min 12 s", 7500 s gives "2 h 5 min", and 93784
// s gives "1 d 2 h".
std::string SpokenDuration(absl::Duration d) {
  int64_t s = absl::ToInt64Seconds(absl::AbsDuration(d));
  if (s < 60) return std::to_string(s) + " s";
  if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
  if (s < 86400) return std::to_string(s / 3600) + " h " + std::to_string(s / 60 % 60) + " min";
  return std::to_string(s / 86400) + " d " + std::to_string(s / 3600 % 24) + " h";
}

// A refusal for skew outranks the measured offset: it gives fail whatever the size, since the
// service's own tolerance is what counts. Without a refusal, an offset of 252 s is ok and one of
// exactly 5 minutes already warns.
CheckRow ClockRow(const std::string& date_header, absl::Time answered_at, bool refused_for_skew) {
  const std::string kFix =
      "set this machine's clock right (let it follow a time server); signatures carry the time";
  std::optional<absl::Time> service_time = ParseHttpDate(date_header);
  if (!service_time) {
    if (refused_for_skew) {
      return Row("clock", kFail,
                 "the service refused the signed request as too far off in time; its answer "
                 "told no time",
                 kFix);
    }
    return Row("clock", kWarn,
               date_header.empty() ? "the service's answer has no Date header, so the offset "
                                     "cannot be measured"
                                   : "the service's Date header \"" + Shown(date_header, 80) +
                                         "\" is no date, so the offset cannot be measured",
               "");
  }
  // Positive when the service's time is later, which means this machine is behind. Swapping the
  // operands would turn the "behind" and "ahead of" below around.
  const absl::Duration offset = *service_time - answered_at;
  // The header tells whole seconds: a second either way is no offset.
  std::string found;
  if (absl::AbsDuration(offset) < absl::Seconds(2)) {
    found = "within a second or two of the service's clock";
  } else {
    found = "this machine's clock is " + SpokenDuration(offset) +
            (offset > absl::ZeroDuration() ? " behind" : " ahead of") + " the service's";
  }
  if (refused_for_skew) {
    return Row("clock", kFail, found + "; the service refuses requests this far off", kFix);
  }
  if (absl::AbsDuration(offset) >= kClockWarnFrom) {
    return Row("clock", kWarn, found + "; the service still accepts it", kFix);
  }
  return Row("clock", kOk, found);
}

// Without an answer nothing is known about the key, so the row is a skip and not a failure. The
// key id appears only in its masked form.
CheckRow CredentialRow(const ReadOutcome& o, const cli::BaseOptions& settings,
                       const std::string& region) {
  const std::string key = "key id " + cli::MaskKeyId(settings.AccessKeyId);
  if (!o.answered) {
    return Row("credentials", kSkip,
               "not checked: the signed request got no answer (" + Shown(o.message, 200) + ")",
               "mend the network rows above first");
  }
  if (o.accepted) return Row("credentials", kOk, "a signed read was accepted for " + key);
  const std::string said = o.code + ": " + Shown(o.message, 200);
  if (o.code == "SignatureDoesNotMatch") {
    return Row("credentials", kFail, "the service refused the signature (" + said + ")",
               "the secret does not belong to " + key + ", or the region " + region +
                   " is not the service's: check the access key secret and --regionid");
  }
  if (o.code == "InvalidAccessKeyId") {
    return Row("credentials", kFail, "the service does not know " + key + " (" + said + ")",
               "check the access key id: it may belong to another account or profile");
  }
  if (o.code == "RequestTimeTooSkewed") {
    return Row("credentials", kFail, "refused as too far off in time (" + said + ")",
               "set this machine's clock right (see the clock row)");
  }
  if (o.code == "InvalidUserId") {
    return Row("credentials", kFail,
               "the service says user id \"" + Shown(settings.Userid, 80) +
                   "\" is not the key's (" + said + ")",
               "check the user id (--userid, Userid, XFR_USERID)");
  }
  // This test has to follow the ones for particular codes: a refusal with a more telling code may
  // also carry status 403, and would then be reported as missing read access.
  if (o.code == "AccessDenied" || o.code == "Forbidden" || o.status == 403) {
    return Row("credentials", kFail, "access denied (" + said + ")",
               "the key was recognised but may not read: ask the account's administrator for "
               "read access");
  }
  return Row("credentials", kFail, "the service refused a signed read (" + said + ")",
             "see the service's message");
}

// Walks the stages of the connection in order. The stage in failed_at gets the failing row, and
// later stages become skips, so one cause is not reported several times. Plain HTTP yields no
// certificate row, and an answer row is added only when there is something to say about the
// answer.
std::vector<CheckRow> NetworkRows(const pipeline::ConnectionFacts& f, const std::string& protocol,
                                  const std::string& host, const std::string& proxy_reason,
                                  const std::string& roots) {
  using Stage = pipeline::ConnectionFacts::Stage;
  std::vector<CheckRow> rows;
  const bool through_proxy = !f.proxy.empty();
  const std::string failure = Shown(f.failure);

  // The proxy.
  if (f.failed_at == Stage::kProxy) {
    rows.push_back(Row("proxy", kFail, Shown(f.proxy) + " (" + proxy_reason + "): " + failure,
                       "check the proxy's address and that it lets this machine through; "
                       "NO_PROXY lists the hosts reached directly"));
  } else {
    rows.push_back(Row("proxy", kOk,
                       through_proxy ? Shown(f.proxy) + " (" + proxy_reason + ")"
                                     : "none (" + proxy_reason + ")"));
  }
  const bool past_proxy = f.failed_at != Stage::kProxy;

  // Name resolution.
  if (f.failed_at == Stage::kResolve) {
    rows.push_back(Row("name resolution", kFail, Shown(host) + " does not resolve: " + failure,
                       "check the endpoint's host name and this machine's name servers"));
  } else if (!past_proxy) {
    rows.push_back(Row("name resolution", kSkip, "not reached"));
  } else if (through_proxy) {
    // Behind a proxy this machine does not look the name up itself, so the row is ok without a
    // time or an address.
    rows.push_back(Row("name resolution", kOk, Shown(host) + " is resolved by the proxy"));
  } else if (IsAddress(host)) {
    rows.push_back(Row("name resolution", kOk, Shown(host) + " is an address: nothing to resolve"));
  } else if (f.resolve_ms) {
    rows.push_back(Row("name resolution", kOk,
                       Shown(host) + (f.remote_ip.empty() ? " resolved"
                                                          : " is " + Shown(f.remote_ip, 64)) +
                           " (" + Millis(*f.resolve_ms) + ")"));
  } else {
    rows.push_back(Row("name resolution", kSkip, "not reached: " + failure));
  }

  // The connection.
  const std::string peer = Shown(f.remote_ip, 64) + ":" + std::to_string(f.remote_port);
  if (f.failed_at == Stage::kConnect) {
    rows.push_back(Row("connection", kFail, Shown(host) + ": " + failure,
                       "check that the service listens at this address and port, and that no "
                       "firewall stands between"));
  } else if (f.connect_ms && f.failed_at != Stage::kResolve && past_proxy) {
    rows.push_back(Row("connection", kOk,
                       (through_proxy ? "the proxy " : "") + peer + " in " +
                           Millis(*f.connect_ms)));
  } else {
    rows.push_back(Row("connection", kSkip, "not reached"));
  }
  // Repeats the conditions of the ok row above, so TLS is judged only when the connection row did
  // not fail or get skipped.
  const bool connected = f.connect_ms && f.failed_at != Stage::kConnect &&
                         f.failed_at != Stage::kResolve && past_proxy;

  // TLS.
  if (protocol != "https") {
    rows.push_back(Row("tls", kWarn,
                       "plain HTTP: requests, answers and their signatures travel unencrypted",
                       "use an https:// endpoint"));
  } else if (!connected) {
    rows.push_back(Row("tls", kSkip, "not reached"));
  } else if (f.failed_at == Stage::kTls) {
    // The starting advice fits a certificate that is in date and names the host but was not
    // trusted. The tests below replace it when a plainer cause is known; expiry comes first,
    // because an expired certificate must be renewed whatever names it holds.
    std::string advice =
        "trust the certificate's issuer: name its PEM file in SSL_CERT_FILE or its folder in "
        "SSL_CERT_DIR";
    if (f.certificate && f.certificate->days_left < 0) {
      advice = "the service's certificate has expired: it must be renewed on the server";
    } else if (f.certificate && !CertificateNames(*f.certificate, host)) {
      advice = "the certificate does not name " + Shown(host) +
               ": use an endpoint with a name it holds, or mend the certificate";
    } else if (!f.certificate) {
      advice = "the handshake itself failed: is this a TLS port, and does a proxy intercept it?";
    }
    rows.push_back(Row("tls", kFail,
                       Shown(f.tls_failure.empty() ? f.failure : f.tls_failure) +
                           "; trusted roots: " + roots,
                       advice));
  } else if (f.tls_verified) {
    std::string found = f.tls_version;
    if (!f.tls_cipher.empty()) found += " (" + f.tls_cipher + ")";
    found += ", verified against " + roots;
    if (f.tls_ms) found += ", handshake done at " + Millis(*f.tls_ms);
    rows.push_back(Row("tls", kOk, Shown(found)));
  } else {
    // Neither a TLS failure nor a verified session was recorded, so the row makes no claim about
    // the certificate's trust.
    rows.push_back(Row("tls", kSkip, "the handshake did not finish: " + failure));
  }

  // The certificate.
  if (protocol == "https" && f.certificate) {
    const pipeline::PeerCertificate& c = *f.certificate;
    std::string found = "subject " + Shown(c.subject, 200) + "; names " +
                        Shown(JoinNames(c.names), 300) + "; issuer " + Shown(c.issuer, 200) +
                        "; valid until " + Shown(c.not_after, 40);
    if (c.days_left < 0) {
      rows.push_back(Row("certificate", kFail,
                         found + " (expired " + std::to_string(-c.days_left) + " days ago)",
                         "the certificate must be renewed on the server"));
    } else if (!CertificateNames(c, host)) {
      rows.push_back(Row("certificate", kFail, found + " (" + Shown(host) + " is not among its names)",
                         "use an endpoint with a name it holds, or mend the certificate"));
    } else if (c.days_left < 14) {
      rows.push_back(Row("certificate", kWarn,
                         found + " (" + std::to_string(c.days_left) + " days left)",
                         "have the certificate renewed before it expires"));
    } else {
      rows.push_back(Row("certificate", kOk,
                         found + " (" + std::to_string(c.days_left) + " days left)"));
    }
  } else if (protocol == "https") {
    rows.push_back(Row("certificate", kSkip, "none seen"));
  }

  // The answer.
  if (f.failed_at == Stage::kAnswer) {
    rows.push_back(Row("answer", kFail, "connected, but " + failure,
                       "check that the endpoint is the service's; a silent server is cut off "
                       "after XFR_READ_TIMEOUT seconds"));
  } else if (f.status_code != 0) {
    // A status code of any value counts as an answer here; what the service thought of the request
    // is the credentials row's concern.
    rows.push_back(Row("answer", kOk, "HTTP " + std::to_string(f.status_code)));
  } else if (f.failed_at == Stage::kNone && !f.failure.empty()) {
    // Catches a failure that was tied to no stage, which would otherwise appear in no row of its
    // own. Failures of earlier stages have their row already and add nothing here.
    rows.push_back(Row("answer", kFail, failure, ""));
  }
  return rows;
}

}  // namespace xfr::commands::diagnosis
