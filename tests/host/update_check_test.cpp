/*
 * Tests the update check from its parts up to the command that a window calls. Version parsing,
 * comparison and the address are tested as plain functions; then check_update runs with the real
 * https_get against TlsServer, a loopback HTTPS server on its own thread. EnvVar points the client
 * at that server and its certificate through environment variables. A test sets the reply first,
 * then asks, then reads what the server recorded, because set_reply also clears the record. The
 * last tests cover how one answer is shared and when it goes stale.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "base/app_info.h"
#include "bridge/update_check.h"
#include "platform/posix/https_get.h"

namespace mirn {
namespace {

using Numbers = std::vector<std::uint64_t>;

// A result without a value means that the text is no version. The steps show in their order: trim,
// drop leading v's, cut at the first - or +, split at the dots, then read each part as digits
// only. " v2.0 " becomes "v2.0", then "2.0", then 2 and 0.
TEST(ParseVersion, Rules) {
  struct Case {
    std::string text;
    std::optional<Numbers> numbers;
  } cases[] = {
      {"0.1.0", Numbers{0, 1, 0}},
      {"  1.2.3\t\n", Numbers{1, 2, 3}},
      {"v1.2", Numbers{1, 2}},
      {"vvv7", Numbers{7}},
      {" v2.0 ", Numbers{2, 0}},  // trimmed before the v is dropped
      {"1.0.0-beta", Numbers{1, 0, 0}},
      {"1.0.0+build.5", Numbers{1, 0, 0}},
      {"1.0-rc.1+x", Numbers{1, 0}},
      {"1.2+3-4", Numbers{1, 2}},  // cut at whichever comes first
      {"007.010", Numbers{7, 10}},
      {"18446744073709551615", Numbers{UINT64_MAX}},
      {"18446744073709551616", std::nullopt},  // one past the largest
      {"99999999999999999999", std::nullopt},
      {"0.1.x", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"v", std::nullopt},
      {"-beta", std::nullopt},
      {"1..2", std::nullopt},
      {"1.2.", std::nullopt},
      {".1", std::nullopt},
      {"V1.0", std::nullopt},   // only a lower-case v is dropped
      {"v 1.0", std::nullopt},  // the trim comes first, once
      {"1 .0", std::nullopt},
      {"+1", std::nullopt},
      {"1.-2", std::nullopt},      // the cut leaves "1.", whose last part is empty
      {"1.2-3.x", Numbers{1, 2}},  // the cut comes before the split
      {"1.2a", std::nullopt},
      {"\xD9\xA1.0", std::nullopt},  // a non-ASCII digit
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.numbers) << '"' << c.text << '"';
}

// Missing parts count as zero: 0.1.0.0.1 against 0.1 compares 1 with 0 in the fifth place and is
// newer, while 0.1.0.0.0 is equal. If either side is no version the answer is false, so a garbled
// offer is never announced.
TEST(CompareVersions, NewerOnlyWhenStrictlyGreater) {
  struct Case {
    std::string offered, running;
    bool newer;
  } cases[] = {
      {"0.1.0", "0.1.0", false},
      {"v0.1.1", "0.1.0", true},
      {"0.2", "0.1.9", true},
      {"0.1.9", "0.2", false},
      {"0.1", "0.1.0", false},
      {"0.1.0.0.0", "0.1", false},
      {"0.1.0.0.1", "0.1", true},
      {"1.0.0-beta", "1.0.0", false},
      {"1.0.0-beta", "0.1.0", true},
      {"0.1.0+2", "0.1.0", false},
      {"0.1.x", "0.1.0", false},
      {"9.9.9", "not.a.version", false},
      {"0.10.0", "0.9.0", true},  // numbers, not text
      {"0.0.9", "0.1.0", false},
      {"1", "0.99.99", true},
      {"18446744073709551615", "18446744073709551614", true},
      {"0.1.0", "0.0.18446744073709551615", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_newer_version(c.offered, c.running), c.newer) << c.offered << " vs " << c.running;
}

// Only the sign of the result is promised, so the checks compare with 0 and not with 1 or -1. An
// empty list acts like all zeros.
TEST(CompareVersions, Sign) {
  EXPECT_LT(compare_versions({0, 1}, {0, 1, 1}), 0);
  EXPECT_GT(compare_versions({0, 1, 1}, {0, 1}), 0);
  EXPECT_EQ(compare_versions({2}, {2, 0, 0}), 0);
  EXPECT_GT(compare_versions({2, 0}, {1, 99}), 0);
  EXPECT_LT(compare_versions({}, {0, 0, 1}), 0);
}

// Sets or removes an environment variable for one scope.
class EnvVar {
 public:
  // The old value is copied before the change because setenv may invalidate the pointer that
  // getenv returned. Passing no value removes the variable, which makes a test independent of the
  // environment it was started in.
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  // Scopes may nest: the inner one puts back what the outer one had set.
  ~EnvVar() { set(old_); }

 private:
  void set(const std::optional<std::string>& v) {
    if (v)
      ::setenv(name_, v->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  // Only the pointer is kept, so the name must outlive this object; the tests pass constants.
  const char* name_;
  // No value means that the variable was not set, which differs from one set to an empty text.
  std::optional<std::string> old_;
};

// The variable may change the host and port and nothing else: scheme and path stay fixed. Values
// with a path, a query, a user name, a scheme or a blank are ignored as a whole, and the standard
// address is used, as it is for an empty value.
TEST(UpdateAddress, HostOverrideNamesOnlyTheHost) {
  const std::string standard = std::string("https://") + app::kUpdateHost + "/mirn-windows-version.json";
  struct Case {
    std::optional<std::string> host;
    std::string address;
  } cases[] = {
      {std::nullopt, standard},
      {"127.0.0.1:8443", "https://127.0.0.1:8443/mirn-windows-version.json"},
      {"[::1]:9", "https://[::1]:9/mirn-windows-version.json"},
      {"", standard},
      {"evil.example/x?", standard},
      {"user@evil.example", standard},
      {"http://127.0.0.1", standard},
      {"a b", standard},
  };
  for (const auto& c : cases) {
    // Lives for one round of the loop, so each case starts from the original environment.
    EnvVar env(kUpdateHostVariable, c.host);
    EXPECT_EQ(update_address(), c.address) << c.host.value_or("(unset)");
  }
}

// ---- a local HTTPS server with a certificate made for this run ----

template <class T, void (*F)(T*)>
using Owned = std::unique_ptr<T, std::integral_constant<decltype(F), F>>;

// What the server sends to every client until the next set_reply. The tests fill it by position,
// so the order of the fields matters: {200, body, {}, false} means no delay and no length header.
struct Reply {
  int status = 200;
  std::string body;
  std::chrono::milliseconds delay{0};
  // When false, the end of the body shows only by the connection closing, so the client cannot
  // learn the size in advance.
  bool length_header = true;
};

// Serves one connection at a time on a background thread and records each complete request. The
// tests change the reply and read the record from their own thread under mutex_.
class TlsServer {
 public:
  TlsServer() {
    std::signal(SIGPIPE, SIG_IGN);  // a client that gave up must not end the test
    // Must come before the context is set up, which takes both the certificate and the key.
    make_certificate();
    ctx_.reset(SSL_CTX_new(TLS_server_method()));
    if (!ctx_ || SSL_CTX_use_certificate(ctx_.get(), cert_.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx_.get(), key_.get()) != 1)
      throw std::runtime_error("TLS context");

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one; getsockname below reads back which it was.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("listening socket");
    port_ = ntohs(addr.sin_port);
    // Started last, because serve uses the listener and the TLS context at once.
    thread_ = std::thread([this] { serve(); });
  }

  // The flag ends the accept loop, and the notification cuts short a reply that is being delayed.
  // The listener is closed only after the join, since the thread polls it until then.
  ~TlsServer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    ::close(listener_);
    // The error code form does not throw on a failed removal, which inside a destructor would end
    // the program.
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  // Must be the address named in the certificate, or the client's host check fails.
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string ca_file() const { return (folder_ / "ca.pem").string(); }

  // Also empties the record, so the counts read later cover only what came after this call. Call
  // it before the request it is meant for.
  void set_reply(Reply r) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(r);
    requests_.clear();
    accepted_ = 0;
  }
  // Returns a copy, as the server thread may add to the list once the lock is released.
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Counts connections taken, including those whose TLS handshake fails; requests holds only those
  // that got as far as a full request header.
  int accepted() {
    std::lock_guard lock(mutex_);
    return accepted_;
  }

 private:
  // Makes a self-signed certificate that is both the server's own and the authority the client is
  // told to trust. Only the certificate is written to the folder; the key stays in memory.
  void make_certificate() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mirn-update-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("temporary folder");
    folder_ = pattern;

    key_.reset(EVP_EC_gen("P-256"));
    cert_.reset(X509_new());
    X509* x = cert_.get();
    if (!key_ || !x) throw std::runtime_error("key");
    // X.509 counts versions from zero, so 2 stands for version 3, the one that allows extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // Valid from one minute ago, so a small difference in clocks does no harm, until an hour from
    // now.
    X509_gmtime_adj(X509_getm_notBefore(x), -60);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, key_.get());
    // This pointer leads into the certificate itself, so the entry added next changes the subject
    // directly.
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Copies the name, so the entry must be in it by now. Issuer and subject being equal is what
    // self-signed certificates have.
    X509_set_issuer_name(x, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    // The certificate is given as both issuer and subject. The "hash" value below is worked out
    // from the subject's public key, which is why the key was set earlier.
    X509V3_set_ctx(&v3, x, x, nullptr, nullptr, 0);
    // The client is given a bare IP address, so the alternative name must be of the IP kind.
    // CA:TRUE and keyCertSign let the same certificate act as its own authority.
    for (auto [nid, value] :
         {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"},
          std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"},
          std::pair{NID_subject_key_identifier, "hash"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
      if (!ext) throw std::runtime_error("certificate extension");
      X509_add_ext(x, ext, -1);
      // X509_add_ext stored a copy, so this one is still ours to free.
      X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers all the fields and extensions set above.
    if (X509_sign(x, key_.get(), EVP_sha256()) == 0) throw std::runtime_error("signing");
    FILE* f = std::fopen(ca_file().c_str(), "w");
    if (!f || PEM_write_X509(f, x) != 1) throw std::runtime_error("writing the certificate");
    std::fclose(f);
  }

  void serve() {
    while (true) {
      {
        std::lock_guard lock(mutex_);
        if (stop_) return;
      }
      pollfd p{listener_, POLLIN, 0};
      // Wakes at least every 50 ms to look at stop_, so an idle server ends soon after it is told
      // to. A timeout and an error both just go round again.
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      handle(fd);
      ::close(fd);
    }
  }

  // Answers a single request. Each early return leaves the client without a reply; the SSL object
  // frees itself and serve closes the socket.
  void handle(int fd) {
    timeval tv{2, 0};  // a client that stalls cannot hold the server
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    Reply reply;
    {
      std::lock_guard lock(mutex_);
      // Counted before the handshake, so a client that rejects the certificate still shows up in
      // accepted.
      ++accepted_;
      // The copy lets the reply go out without the lock and unaffected by a later set_reply.
      reply = reply_;
    }
    Owned<SSL, SSL_free> ssl(SSL_new(ctx_.get()));
    SSL_set_fd(ssl.get(), fd);
    if (SSL_accept(ssl.get()) != 1) {
      // OpenSSL keeps its errors per thread, and one left behind could be taken for a failure of
      // the next connection.
      ERR_clear_error();
      return;
    }
    std::string request;
    char buf[4096];
    // Reads up to the blank line that ends the header; a GET carries no body. The end may be split
    // between two reads, so the whole text is searched each time.
    while (request.find("\r\n\r\n") == std::string::npos) {
      int n = SSL_read(ssl.get(), buf, sizeof buf);
      if (n <= 0) return;
      request.append(buf, static_cast<size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      // Recorded before the delay, so a client that gives up waiting has still been counted.
      requests_.push_back(request);
    }
    // Waits out the delay, but drops a client that has already given up so
    // that the next test finds the server free.
    auto until = std::chrono::steady_clock::now() + reply.delay;
    while (std::chrono::steady_clock::now() < until) {
      std::unique_lock lock(mutex_);
      // Sleeps in steps of 20 ms, giving up the lock while it waits, and leaves at once when the
      // server is being stopped.
      if (wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stop_; })) return;
      pollfd p{fd, POLLRDHUP, 0};
      if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return;
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Type: application/json\r\n";
    if (reply.length_header) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n" + reply.body;
    size_t sent = 0;
    while (sent < out.size()) {
      // SSL_write takes an int, so long bodies go out in blocks, and sent moves on by what was
      // really written.
      int n = SSL_write(ssl.get(), out.data() + sent, static_cast<int>(std::min<size_t>(out.size() - sent, 16384)));
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    // Tells the client that the data ended on purpose, which matters most when no length was sent.
    SSL_shutdown(ssl.get());
    ERR_clear_error();
  }

  std::filesystem::path folder_;
  Owned<EVP_PKEY, EVP_PKEY_free> key_;
  Owned<X509, X509_free> cert_;
  Owned<SSL_CTX, SSL_CTX_free> ctx_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  // Guards stop_, reply_, requests_ and accepted_, which both threads use. The other members are
  // set before the thread starts and then left alone until it has been joined.
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  Reply reply_;
  std::vector<std::string> requests_;
  int accepted_ = 0;
};

// One server, and so one key and certificate, serves all tests of this class, while the
// environment variables are set anew for each test and put back afterwards.
class UpdateCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new TlsServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    host_.emplace(kUpdateHostVariable, server_->host());
    ca_.emplace(kUpdateCaFileVariable, server_->ca_file());
  }
  void TearDown() override {
    ca_.reset();
    host_.reset();
  }

  static TlsServer* server_;
  // Held as optionals so that they can be made in SetUp and undone early, as one test does with
  // ca_.
  std::optional<EnvVar> host_, ca_;
};
TlsServer* UpdateCheck::server_ = nullptr;

// A JSON object of exactly `size` bytes offering `version`.
std::string padded_document(const std::string& version, size_t size) {
  // The blanks go right after the opening brace, where JSON allows them, so the content stays the
  // same. size must not be smaller than the unpadded text, because the subtraction is unsigned and
  // would wrap round.
  std::string doc = R"({"version":")" + version + R"(","url":"https://example.org/get"})";
  doc.insert(1, size - doc.size(), ' ');
  return doc;
}

TEST_F(UpdateCheck, Answers) {
  const std::string home = app::kHomePage;
  using Info = std::optional<UpdateInfo>;
  auto info = [](std::string v, std::string u) { return Info{UpdateInfo{std::move(v), std::move(u)}}; };
  struct Case {
    std::string what;
    Reply reply;
    Info expected;
  } cases[] = {
      {"newer",
       {200, R"({"version":"0.2.0","url":"https://example.org/get"})"},
       info("0.2.0", "https://example.org/get")},
      {"equal", {200, R"({"version":"0.1.0","url":"https://example.org/get"})"}, std::nullopt},
      {"older", {200, R"({"version":"0.0.9","url":"https://example.org/get"})"}, std::nullopt},
      {"v prefix",
       {200, R"({"version":"v0.1.1","url":"https://example.org/v"})"},
       info("v0.1.1", "https://example.org/v")},
      {"version kept as received", {200, R"({"version":" v0.3 ","url":"https://e/"})"}, info(" v0.3 ", "https://e/")},
      {"pre-release counts as its release",
       {200, R"({"version":"1.0.0-beta","url":"https://e/b"})"},
       info("1.0.0-beta", "https://e/b")},
      {"pre-release of the running version", {200, R"({"version":"0.1.0-rc.2","url":"https://e/"})"}, std::nullopt},
      {"0.1 equals 0.1.0", {200, R"({"version":"0.1","url":"https://e/"})"}, std::nullopt},
      {"not a version", {200, R"({"version":"0.1.x","url":"https://e/"})"}, std::nullopt},
      {"plain http url", {200, R"({"version":"0.2.0","url":"http://example.org/get"})"}, info("0.2.0", home)},
      {"upper-case scheme", {200, R"({"version":"0.2.0","url":"HTTPS://example.org/"})"}, info("0.2.0", home)},
      {"bare https prefix", {200, R"({"version":"0.2.0","url":"https://"})"}, info("0.2.0", "https://")},
      {"url missing", {200, R"({"version":"0.2.0"})"}, info("0.2.0", home)},
      {"url not a text", {200, R"({"version":"0.2.0","url":["https://e/"]})"}, info("0.2.0", home)},
      {"other keys ignored",
       {200, R"({"notes":1,"version":"0.2.0","url":"https://e/","x":null})"},
       info("0.2.0", "https://e/")},
      {"version missing", {200, R"({"url":"https://e/"})"}, std::nullopt},
      {"version not a text", {200, R"({"version":2,"url":"https://e/"})"}, std::nullopt},
      {"not JSON", {200, R"({"version":"0.2.0",)"}, std::nullopt},
      {"JSON but not an object", {200, R"(["0.2.0"])"}, std::nullopt},
      {"invalid UTF-8", {200, "{\"version\":\"0.2.0\",\"url\":\"https://e/\xC3\"}"}, std::nullopt},
      {"error status", {500, R"({"version":"0.2.0","url":"https://e/"})"}, std::nullopt},
      {"not found", {404, R"({"version":"0.2.0","url":"https://e/"})"}, std::nullopt},
      {"exactly 64 KiB", {200, padded_document("0.2.0", 65536)}, info("0.2.0", "https://example.org/get")},
      {"one byte over 64 KiB", {200, padded_document("0.2.0", 65537)}, std::nullopt},
      {"over 64 KiB without a length", {200, padded_document("0.2.0", 65537), {}, false}, std::nullopt},
      {"far over 64 KiB without a length", {200, padded_document("0.2.0", 1 << 20), {}, false}, std::nullopt},
      {"exactly 64 KiB without a length",
       {200, padded_document("0.2.0", 65536), {}, false},
       info("0.2.0", "https://example.org/get")},
  };
  for (const auto& c : cases) {
    server_->set_reply(c.reply);
    Info got = check_update(platform::https_get);
    EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.what;
    // Reads the fields only when both sides have a value; a mismatch was already reported above.
    if (got && c.expected) {
      EXPECT_EQ(got->version, c.expected->version) << c.what;
      EXPECT_EQ(got->url, c.expected->url) << c.what;
    }
    // Every case really reached this server: nothing comes from elsewhere.
    EXPECT_EQ(server_->requests().size(), 1u) << c.what;
  }
}

// Looks at the raw request as the server received it, where the method, path and protocol form the
// first line.
TEST_F(UpdateCheck, RequestNamesThePathAndTheUserAgent) {
  server_->set_reply({200, R"({"version":"0.2.0","url":"https://e/"})"});
  ASSERT_TRUE(check_update(platform::https_get).has_value());
  auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& r = requests[0];
  EXPECT_TRUE(r.starts_with("GET /mirn-windows-version.json HTTP/1.1\r\n")) << r;
  EXPECT_NE(r.find("\r\nUser-Agent: Mirn\r\n"), std::string::npos) << r;
}

TEST_F(UpdateCheck, UntrustedCertificateGivesNothing) {
  // Without the test's CA file only the system store counts, which does not
  // know this certificate.
  ca_.reset();
  // Resetting ca_ put back whatever the outer environment held, so the variable is now removed for
  // certain.
  EnvVar no_ca(kUpdateCaFileVariable, std::nullopt);
  server_->set_reply({200, R"({"version":"0.2.0","url":"https://e/"})"});
  EXPECT_FALSE(check_update(platform::https_get).has_value());
  // At least one connection without any request proves that the client reached the server and
  // stopped at the handshake, rather than failing earlier.
  EXPECT_GE(server_->accepted(), 1);
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(UpdateCheck, NoServerGivesNothing) {
  // A port nobody listens on: bind one, note it, close it.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address has port 0, so bind picks a free port.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  // Hides the value set by the fixture and puts it back when the test body ends, before TearDown.
  EnvVar host(kUpdateHostVariable, "127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
  EXPECT_FALSE(check_update(platform::https_get).has_value());
}

TEST_F(UpdateCheck, SlowServerGivesUpAtEightSeconds) {
  // The reply would come after 9 seconds. Ending between 7.5 and 8.9 seconds shows that the
  // client's own limit stopped the wait and not the server's answer.
  server_->set_reply({200, R"({"version":"0.2.0","url":"https://e/"})", std::chrono::seconds(9)});
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(check_update(platform::https_get).has_value());
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(7500));
  EXPECT_LT(took, std::chrono::milliseconds(8900));
  EXPECT_EQ(server_->requests().size(), 1u);
}

// ---- through the command channel ----

Answer dispatch_check(Dispatcher& dispatcher) {
  // Turns the callback into a blocking call. The counter rises before the promise is set, so it is
  // at least 1 once the answer is here, and a second reply cannot set the promise again.
  std::promise<Answer> p;
  auto f = p.get_future();
  std::atomic<int> replies{0};
  Request r{"check_update", "doc-1", "application/json", {}, {}};
  dispatcher.dispatch(std::move(r), [&](Answer a) {
    if (replies++ == 0) p.set_value(std::move(a));
  });
  Answer a = f.get();
  EXPECT_EQ(replies.load(), 1);
  return a;
}

// A case without an answer text stands for the offer of 0.2.0 with the home page as its address,
// because the http address in the reply is not passed on. No offer is the JSON value null, also
// when the server fails with 503.
TEST_F(UpdateCheck, CommandAnswersTheOfferOrNull) {
  struct Case {
    Reply reply;
    const char* answer;
  };
  const Case cases[] = {
      {{200, R"({"version":"0.2.0","url":"http://e/"})"}, nullptr},
      {{200, R"({"version":"0.1.0","url":"https://e/"})"}, "null"},
      {{503, ""}, "null"},
  };
  for (const auto& c : cases) {
    // Each start of the program asks afresh.
    BlockingPool pool(2);
    Dispatcher dispatcher(pool);
    register_update_command(dispatcher, platform::https_get);
    server_->set_reply(c.reply);
    Answer answer = dispatch_check(dispatcher);
    ASSERT_EQ(answer.kind, Answer::Kind::Json);
    const std::string expected =
        c.answer ? c.answer : std::string(R"({"version":"0.2.0","url":")") + app::kHomePage + "\"}";
    EXPECT_EQ(answer.json.dump(), expected);
    // A second window of the same program gets the same answer without asking again.
    server_->set_reply({200, R"({"version":"9.9.9","url":"https://e/"})"});
    // The server would now offer 9.9.9, so an unchanged answer proves that the first one was kept,
    // even if it was null.
    EXPECT_EQ(dispatch_check(dispatcher).json.dump(), expected);
    pool.shutdown();
  }
}

// Uses a clock and a fetch of its own, so hours pass at once and no network is needed. Each fetch
// numbers its answer: 9.1 for the first, 9.2 for the second.
TEST(SharedUpdateCheck, WindowsAskingTogetherShareOneCheckUntilItGoesStale) {
  std::atomic<int> asked{0};
  std::mutex gate;
  // Taken before any window asks, so the first fetch stays stuck until the test lets go.
  std::unique_lock hold(gate);
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(100);
  std::mutex clock_mutex;
  mirn::SharedUpdateCheck shared(
      [&]() -> std::optional<mirn::UpdateInfo> {
        const int n = ++asked;
        std::lock_guard wait(gate);  // every window has asked before the server answers
        return mirn::UpdateInfo{"9." + std::to_string(n), "https://example.org/"};
      },
      std::chrono::hours(12),
      [&] {
        std::lock_guard lock(clock_mutex);
        return now;
      });
  std::vector<std::future<std::optional<mirn::UpdateInfo>>> windows;
  // Each window gets its own thread, since get may block until the gate opens.
  for (int i = 0; i < 4; ++i) windows.push_back(std::async(std::launch::async, [&] { return shared.get(); }));
  while (asked.load() == 0) std::this_thread::yield();
  // Gives the other windows time to join the fetch under way. One that comes later must still get
  // 9.1 from the kept answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  hold.unlock();
  for (auto& w : windows) {
    auto info = w.get();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "9.1");
  }
  EXPECT_EQ(asked.load(), 1);
  {
    std::lock_guard lock(clock_mutex);
    // The answer is now 11 hours old, under the limit of 12, so it is still used.
    now += std::chrono::hours(11);
  }
  EXPECT_EQ(shared.get()->version, "9.1");
  {
    std::lock_guard lock(clock_mutex);
    // Now 13 hours old, so the next call must fetch again.
    now += std::chrono::hours(2);
  }
  EXPECT_EQ(shared.get()->version, "9.2");
  EXPECT_EQ(asked.load(), 2);
}

// An exception from the fetch must not reach the window that asked. It becomes an empty result,
// which is kept like a real one, so the second call does not try again.
TEST(SharedUpdateCheck, AFailedCheckIsNoOfferAndIsSharedToo) {
  int asked = 0;
  mirn::SharedUpdateCheck shared(
      [&]() -> std::optional<mirn::UpdateInfo> {
        ++asked;
        throw std::runtime_error("no network");
      },
      std::chrono::hours(12));
  EXPECT_FALSE(shared.get());
  EXPECT_FALSE(shared.get());
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace mirn
