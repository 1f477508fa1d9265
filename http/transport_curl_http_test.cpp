#include "ca_trust/ca_trust.h"
#include "http/transport_curl_http.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <iterator>
#include <map>
#include <sstream>
#include <vector>

#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "testing/test_peer_require.h"
#include "testing/wait_until.h"

namespace xTransportCurl::xHttp {
namespace {

// The loopback peers of testing/http_peers.sh, shared by the tests.
class ePeers {
 public:
  static ePeers& Shared() {
    static ePeers peers;
    return peers;
  }
  ~ePeers() {
    if (!info_.empty()) {
      zvk_testing::RunCommand("bash " + zvk_testing::ShellQuote(Script()) + " stop " +
                              zvk_testing::ShellQuote(dir_.Path("peers")) + " >/dev/null 2>&1");
    }
  }
  bool running() const { return !info_.empty(); }
  const std::string& error() const { return error_; }
  std::string Get(const std::string& key) const {
    auto it = info_.find(key);
    return it == info_.end() ? std::string() : it->second;
  }

 private:
  ePeers() {
    const auto result = zvk_testing::RunCommand(
        "ZVK_WATCH_PID=" + std::to_string(getpid()) + " bash " + zvk_testing::ShellQuote(Script()) +
        " start " + zvk_testing::ShellQuote(dir_.Path("peers")) + " 2>&1");
    if (result.status != 0) {
      error_ = result.output;
      return;
    }
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) info_[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  static std::string Script() {
    return zvk_testing::PeerScript("ZVK_HTTP_PEERS_SCRIPT", __FILE__, "http_peers.sh");
  }
  zvk_testing::TempDir dir_;
  std::map<std::string, std::string> info_;
  std::string error_;
};

struct eResult {
  bool done = false;
  bool ok = false;
  eResponse response;
};

class HttpClient : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool init = GlobalInit();
    ASSERT_TRUE(init);
  }
  eCallback Into(eResult& result) {
    return [&result](bool ok, eRequest&&, eResponse&& response) {
      result.done = true;
      result.ok = ok;
      result.response = std::move(response);
    };
  }
  bool Pump(eWrap& http, const eResult& result) {
    return zvk_testing::WaitUntil([&] {
      http.ProcessResponses();
      return result.done;
    }, std::chrono::seconds(20));
  }
};

TEST_F(HttpClient, RefusedBeforeStartAndAfterStop) {
  eWrap http(nullptr, "HTTP_TEST", 20, 1000.f, nullptr, eMultiOptions{});
  eResult before;
  eRequest request;
  request.url = "http://127.0.0.1:1/";
  http.AddRequest(std::move(request), Into(before));
  EXPECT_EQ(http.GetLastAddStatus(), "Request add failed: no new requests allowed");
  http.ProcessResponses();
  EXPECT_TRUE(before.done);
  EXPECT_FALSE(before.ok);
  ASSERT_TRUE(http.Start(1));
  http.Stop();
  eResult after;
  http.AddRequest(eRequest{}, Into(after));
  http.ProcessResponses();
  EXPECT_TRUE(after.done && !after.ok);
  EXPECT_TRUE(http.IsStopped());
  http.Finish();
}

// A header that would end its line is refused before any connection.
TEST_F(HttpClient, HeadersThatWouldEndTheirLineAreRefused) {
  eWrap http(nullptr, "HTTP_TEST", 20, 1000.f, nullptr, eMultiOptions{});
  ASSERT_TRUE(http.Start(1));
  const std::pair<std::string, std::string> hostile[] = {
      {"Authorization", "Bearer token\r\nX-Injected: 1"},
      {"Authorization", "Bearer token\n"},
      {"Authorization", std::string("Bearer to\0ken", 13)},
      {"X-Name\r\nX-Injected", "1"},
      {"X-Name: 1\r\nX-Injected", "1"},
      {"", "value"},
  };
  for (const auto& [name, value] : hostile) {
    SCOPED_TRACE(name + " / " + value);
    eResult result;
    eRequest request;
    request.url = "http://127.0.0.1:1/";
    request.headers[name] = value;
    http.AddRequest(std::move(request), Into(result));
    EXPECT_EQ(http.GetLastAddStatus(),
              "Request add failed: a header name or value holds a control character");
    ASSERT_TRUE(Pump(http, result));
    EXPECT_FALSE(result.ok);
  }
  http.Stop();
  http.Finish();
}

TEST(HttpClientIds, RunUpAndSkipMinusOne) {
  const int a = NextRequestId();
  EXPECT_GE(a, 0);
  EXPECT_EQ(NextRequestId(), a + 1);
}

TEST_F(HttpClient, GetAndPostOverPlainAndTls) {
  ePeers& peers = ePeers::Shared();
  ZVK_REQUIRE_OR_SKIP(peers.running(), "http_peers.sh: " + peers.error());
  zvk_testing::SettingScope<std::string> ca("zvk_transport_curl_http_caFile", peers.Get("ca"));
  eWrap http(nullptr, "HTTP_TEST", 20, 1000.f, nullptr, eMultiOptions{});
  ASSERT_TRUE(http.Start(2));
  for (const std::string& base : {"http://127.0.0.1:" + peers.Get("plain_port"),
                                  "https://localhost:" + peers.Get("tls_port")}) {
    SCOPED_TRACE(base);
    eResult get, post, empty_post;
    eRequest request;
    request.url = base + "/item?a=1";
    request.headers["X-Test"] = "value";
    http.AddRequest(std::move(request), Into(get));
    eRequest p;
    p.method = POST;
    p.url = base + "/post";
    p.body = "payload";
    http.AddRequest(std::move(p), Into(post));
    eRequest e;
    e.method = POST;
    e.url = base + "/post";
    http.AddRequest(std::move(e), Into(empty_post));
    ASSERT_TRUE(Pump(http, get));
    ASSERT_TRUE(Pump(http, post));
    ASSERT_TRUE(Pump(http, empty_post));
    EXPECT_TRUE(get.ok);
    EXPECT_EQ(get.response.status, 200);
    EXPECT_EQ(get.response.statusText, "OK");
    EXPECT_EQ(get.response.body, "GET /item?a=1\nvalue");
    EXPECT_EQ(get.response.headers["X-Reply"], "yes");
    EXPECT_EQ(post.response.status, 201);
    EXPECT_EQ(post.response.body, "POST payload");
    EXPECT_EQ(empty_post.response.body, "POST ");
  }
  http.Stop();
  http.Finish();
}

// nginx on loopback negotiates the protocol by ALPN. Each request names
// the version it asks for (0: the client's setting, HTTP/2 over TLS); nginx
// reports the protocol and ALPN name it saw under /protocol and passes every
// other path to the python server, so GET and POST travel the whole way.
TEST_F(HttpClient, Http2NegotiatedWithNginx) {
  ePeers& peers = ePeers::Shared();
  ZVK_REQUIRE_OR_SKIP(peers.running(), "http_peers.sh: " + peers.error());
  ZVK_REQUIRE_OR_SKIP(!peers.Get("h2_port").empty(), "nginx did not start (is it installed?)");
  zvk_testing::SettingScope<std::string> ca("zvk_transport_curl_http_caFile", peers.Get("ca"));
  eWrap http(nullptr, "HTTP_TEST", 20, 1000.f, nullptr, eMultiOptions{true, 0, 0, 0});
  ASSERT_TRUE(http.Start(2));
  const std::string base = "https://localhost:" + peers.Get("h2_port");
  struct eCase {
    const char* name;
    eMethod method;
    int version;
    const char* path;
    const char* body;
    int status;
    const char* answer;
    int negotiated;
  } cases[] = {
      {"protocol, client's setting", GET, 0, "/protocol", "", 200, "HTTP/2.0 h2", VERSION_2},
      {"GET passed on", GET, 0, "/item?a=1", "", 200, "GET /item?a=1\nvalue", VERSION_2},
      {"POST passed on", POST, 0, "/post", "payload", 201, "POST payload", VERSION_2},
      {"empty POST", POST, 2, "/post", "", 201, "POST ", VERSION_2},
      {"HTTP/1.1 asked for", GET, 1, "/protocol", "", 200, "HTTP/1.1 http/1.1", VERSION_1_1},
  };
  // All in one batch, so that the HTTP/2 ones may share a connection.
  std::vector<eResult> results(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    eRequest request;
    request.method = cases[i].method;
    request.version = cases[i].version;
    request.url = base + cases[i].path;
    request.headers["X-Test"] = "value";
    request.body = cases[i].body;
    http.AddRequest(std::move(request), Into(results[i]));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_TRUE(Pump(http, results[i]));
    const eResponse& response = results[i].response;
    EXPECT_TRUE(results[i].ok);
    EXPECT_EQ(response.version, cases[i].negotiated);
    EXPECT_EQ(response.status, cases[i].status);
    EXPECT_EQ(response.body, cases[i].answer);
    // HTTP/2 field names arrive in lower case.
    const auto server = response.headers.find(cases[i].negotiated == VERSION_2 ? "server" : "Server");
    ASSERT_NE(server, response.headers.end());
    EXPECT_EQ(server->second.rfind("nginx", 0), 0u) << server->second;
  }
  http.Stop();
  http.Finish();
}

TEST_F(HttpClient, TlsWithoutTheCaFails) {
  ePeers& peers = ePeers::Shared();
  ZVK_REQUIRE_OR_SKIP(peers.running(), "http_peers.sh: " + peers.error());
  zvk_testing::SettingScope<std::string> ca("zvk_transport_curl_http_caFile", "");
  eWrap http(nullptr, "HTTP_TEST", 20, 1000.f, nullptr, eMultiOptions{});
  ASSERT_TRUE(http.Start(1));
  eResult r;
  eRequest request;
  request.url = "https://localhost:" + peers.Get("tls_port") + "/x";
  http.AddRequest(std::move(request), Into(r));
  ASSERT_TRUE(Pump(http, r));
  EXPECT_FALSE(r.ok);
  http.Finish();
}

// One GET over TLS with the roots SetTrustedRoots gives; true when the
// server was trusted (the transfer succeeded).
bool TrustedWith(const std::string& url, const std::string& extra, const std::string& system) {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return false;
  bool ok = SetTrustedRoots(easy, extra, system);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION,
                   +[](char*, size_t size, size_t count, void*) { return size * count; });
  ok = ok && curl_easy_perform(easy) == CURLE_OK;
  curl_easy_cleanup(easy);
  return ok;
}

// The CA-file settings add a file to the system roots: a server whose chain
// is only in the extra file is trusted, and one whose chain is in the system
// roots still is. The test CA stands in for the system bundle where a chain
// of the system roots is needed; the real system bundle is a file of roots
// that do not hold the test CA. The joined bundle is made once and follows a
// change of the extra file.
TEST(HttpTrust, AnExtraCaFileAddsToTheSystemRoots) {
  static const bool init = GlobalInit();
  ASSERT_TRUE(init);
  ePeers& peers = ePeers::Shared();
  ZVK_REQUIRE_OR_SKIP(peers.running(), "http_peers.sh: " + peers.error());
  const std::string& system = SystemCaBundle();
  ZVK_REQUIRE_OR_SKIP(!system.empty(), "no system CA bundle on this machine");
  const std::string url = "https://localhost:" + peers.Get("tls_port") + "/x";
  const std::string test_ca = peers.Get("ca");
  zvk_testing::TempDir dir;
  const std::string copy = dir.Path("extra.pem");
  ASSERT_TRUE(zvk_testing::WriteFile(copy, zvk_testing::ReadFile(test_ca)));
  struct eCase {
    const char* what;
    std::string extra;
    std::string system;
    bool trusted;
  };
  const eCase cases[] = {
      {"the chain only in the extra file", test_ca, "", true},
      {"again: the joined bundle kept", test_ca, "", true},
      {"the chain in the system roots, no extra file", "", test_ca, true},
      {"the chain in the system roots, another extra file", system, test_ca, true},
      {"the chain in neither", system, system, false},
      {"no extra file, the real system roots", "", "", false},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TrustedWith(url, c.extra, c.system), c.trusted);
  }
  // An extra file that changes is joined again.
  EXPECT_TRUE(TrustedWith(url, copy, ""));
  ASSERT_TRUE(zvk_testing::WriteFile(copy, zvk_testing::ReadFile(system)));
  EXPECT_FALSE(TrustedWith(url, copy, ""));
  // The HTTP client and its setting mean the same.
  for (const bool with_ca : {true, false}) {
    SCOPED_TRACE(with_ca ? "client with the CA setting" : "client without it");
    zvk_testing::SettingScope<std::string> ca("zvk_transport_curl_http_caFile",
                                              with_ca ? test_ca : std::string());
    eWrap http(nullptr, "HTTP_TEST", 20, 1000.f, nullptr, eMultiOptions{});
    ASSERT_TRUE(http.Start(1));
    bool done = false;
    bool ok = false;
    eRequest request;
    request.url = url;
    http.AddRequest(std::move(request), [&](bool succeeded, eRequest&&, eResponse&&) {
      done = true;
      ok = succeeded;
    });
    ASSERT_TRUE(zvk_testing::WaitUntil([&] {
      http.ProcessResponses();
      return done;
    }, std::chrono::seconds(20)));
    EXPECT_EQ(ok, with_ca);
    http.Finish();
  }
}

TEST_F(HttpClient, NtlmSendsTypeOneAndCredentialsNeedHttps) {
  ePeers& peers = ePeers::Shared();
  ZVK_REQUIRE_OR_SKIP(peers.running(), "http_peers.sh: " + peers.error());
  zvk_testing::SettingScope<std::string> ca("zvk_transport_curl_http_caFile", peers.Get("ca"));
  eWrap http(nullptr, "HTTP_TEST", 20, 1000.f, nullptr, eMultiOptions{});
  ASSERT_TRUE(http.Start(1));
  eResult plain;
  eRequest refused;
  refused.url = "http://127.0.0.1:" + peers.Get("plain_port") + "/ntlm";
  refused.userPassword = "user:secret";
  http.AddRequest(std::move(refused), Into(plain));
  EXPECT_EQ(http.GetLastAddStatus(), "Request add failed: credentials are sent over https only");
  ASSERT_TRUE(Pump(http, plain));
  EXPECT_FALSE(plain.ok);

  eResult ntlm;
  eRequest request;
  request.url = "https://localhost:" + peers.Get("tls_port") + "/ntlm";
  request.userPassword = "user:secret";
  http.AddRequest(std::move(request), Into(ntlm));
  ASSERT_TRUE(Pump(http, ntlm));
  EXPECT_EQ(ntlm.response.status, 401);
  eResult seen;
  eRequest look;
  look.url = "https://localhost:" + peers.Get("tls_port") + "/seen";
  http.AddRequest(std::move(look), Into(seen));
  ASSERT_TRUE(Pump(http, seen));
  // "TlRMTVNTUAAB" is the base64 of "NTLMSSP\0" and message type 1.
  EXPECT_NE(seen.response.body.find("NTLM TlRMTVNTUAAB"), std::string::npos) << seen.response.body;
  http.Finish();
}

TEST_F(HttpClient, FinishCutsARunningTransferShort) {
  ePeers& peers = ePeers::Shared();
  ZVK_REQUIRE_OR_SKIP(peers.running(), "http_peers.sh: " + peers.error());
  eWrap http(nullptr, "HTTP_TEST", 20, 1000.f, nullptr, eMultiOptions{});
  ASSERT_TRUE(http.Start(1));
  eResult slow;
  eRequest request;
  request.url = "http://127.0.0.1:" + peers.Get("plain_port") + "/slow";
  http.AddRequest(std::move(request), Into(slow));
  usleep(200 * 1000);
  EXPECT_FALSE(http.IsStopped());
  http.Finish();
  EXPECT_TRUE(slow.done);
  EXPECT_FALSE(slow.ok);
}

// Every transfer has a deadline: the request's own, else the setting, else
// the default when the setting names none.
TEST(HttpClientDeadline, EveryTransferHasOne) {
  const struct {
    int setting;
    int request;
    int limit;
  } cases[] = {
      {kTransferTimeoutMsDefault, 0, 60000}, {2000, 0, 2000}, {2000, 500, 500},
      {0, 0, kTransferTimeoutMsDefault},      {-5, 0, kTransferTimeoutMsDefault}, {0, 700, 700},
  };
  for (const auto& c : cases) {
    zvk_testing::SettingScope<int> setting(g_transferTimeoutMs, c.setting);
    EXPECT_EQ(TransferTimeoutMs(c.request), c.limit) << c.setting << "/" << c.request;
  }
  EXPECT_EQ(g_transferTimeoutMs.Value(), kTransferTimeoutMsDefault);
}

// A peer that does not answer in time ends the request with a failure at
// the deadline of the setting.
TEST_F(HttpClient, ASlowAnswerEndsAtTheSettingsDeadline) {
  ePeers& peers = ePeers::Shared();
  ZVK_REQUIRE_OR_SKIP(peers.running(), "http_peers.sh: " + peers.error());
  zvk_testing::SettingScope<int> deadline(g_transferTimeoutMs, 500);
  eWrap http(nullptr, "HTTP_TEST", 20, 1000.f, nullptr, eMultiOptions{});
  ASSERT_TRUE(http.Start(1));
  eResult slow;
  eRequest request;
  request.url = "http://127.0.0.1:" + peers.Get("plain_port") + "/slow";  // answers after 5 s
  const auto started = std::chrono::steady_clock::now();
  http.AddRequest(std::move(request), Into(slow));
  ASSERT_TRUE(Pump(http, slow));
  EXPECT_FALSE(slow.ok);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4500));
  http.Finish();
}

// A request's time-out bounds the whole of it, NTLM legs included, however
// the server holds its answer open: a 401 of an NTLM step that announces
// 2 GB and trickles them, an endless chunked body.
TEST_F(HttpClient, TheTimeOutBoundsTheWholeRequestAgainstEndlessAnswers) {
  ePeers& peers = ePeers::Shared();
  ZVK_REQUIRE_OR_SKIP(peers.running(), "http_peers.sh: " + peers.error());
  zvk_testing::SettingScope<std::string> ca("zvk_transport_curl_http_caFile", peers.Get("ca"));
  eWrap http(nullptr, "HTTP_TEST", 20, 1000.f, nullptr, eMultiOptions{});
  ASSERT_TRUE(http.Start(2));
  // Long enough that a busy machine's delay stays well inside the margin,
  // short enough that a bound applied per NTLM leg (twice the time-out or
  // more) falls outside it.
  constexpr int kTimeoutMs = 4000;
  constexpr double kMarginSeconds = 3.0;
  for (const char* path : {"/huge-401", "/endless"}) {
    SCOPED_TRACE(path);
    eResult result;
    eRequest request;
    request.method = POST;
    request.body = "<soap/>";
    request.url = "https://localhost:" + peers.Get("tls_port") + path;
    request.userPassword = "user:secret";
    request.timeoutMs = kTimeoutMs;
    const auto start = std::chrono::steady_clock::now();
    http.AddRequest(std::move(request), Into(result));
    ASSERT_TRUE(Pump(http, result));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(result.ok);
    EXPECT_LT(seconds, kTimeoutMs / 1000.0 + kMarginSeconds);
  }
  http.Finish();
}

}  // namespace
}  // namespace xTransportCurl::xHttp
