// The upstream proxy (tinyproxy): plain http goes through it, and an https
// address goes through a CONNECT tunnel to a local TLS origin whose
// certificate the test makes. Https addresses never reach the engine from a
// client (the address rules refuse them), so the tunnel is driven here
// through the engine's own interface.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "tests/converter/server/FetchTestSupport.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/TempFolder.h"

namespace quon {
namespace {

using testing::Accepts;
using testing::ChildProcess;
using testing::EngineHarness;
using testing::FreePort;
using testing::OutputText;
using testing::PythonOrigin;
using testing::TempFolder;

// Reads a whole file as text; the tests use it to search tinyproxy's log.
std::string ReadText(const std::filesystem::path& path) {
  const auto bytes = testing::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// tinyproxy in the foreground with its log in the folder.
class Tinyproxy {
 public:
  // Writes a config with a free loopback port, a log inside the folder and LogLevel Connect, so
  // that the log records forwarded requests and CONNECT lines. extraConfig is appended last, which
  // lets a test add authentication or port rules.
  Tinyproxy(const TempFolder& folder, const std::string& name, const std::string& extraConfig)
      : log_(folder / (name + ".log")), port_(FreePort()) {
    const auto config = folder / (name + ".conf");
    std::ofstream(config) << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 20\nLogFile \"" << log_.string()
                          << "\"\nLogLevel Connect\nMaxClients 20\n"
                          << extraConfig;
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{"tinyproxy", "-d", "-c", config.string()}, true);
    // Polls up to 250 times at 20 ms each, about 5 seconds, until the port accepts. If it never
    // does, the constructor returns anyway and the later fetches fail.
    for (int i = 0; i < 250 && !Accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  int port() const { return port_; }
  std::string log() const { return ReadText(log_); }

 private:
  std::filesystem::path log_;
  int port_;
  std::unique_ptr<ChildProcess> process_;
};

// Converter defaults plus an upstream proxy on loopback.
ServerSettings WithProxy(int port) {
  ServerSettings settings = testing::ConverterSettings();
  Settings_setUpstreamProxy(settings, "127.0.0.1", port);
  return settings;
}

class FetchProxyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempFolder();
    cert_ = (*folder_ / "cert.pem").string();
    key_ = (*folder_ / "key.pem").string();
    testing::RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                        "-addext subjectAltName=IP:127.0.0.1 -keyout " + key_ + " -out " + cert_ + " 2>&1");
    plain_ = new PythonOrigin();
    tls_ = new PythonOrigin({"--tls", cert_, key_});
  }
  // The origins are deleted before the folder that holds the certificate files.
  static void TearDownTestSuite() {
    delete tls_;
    delete plain_;
    delete folder_;
  }
  // caFile points at the suite's self-signed certificate, so that verifying the TLS origin can
  // succeed. The credentials go to the proxy in "user:password" form, as in the cases below.
  static FetchEngineOptions Trusting(std::string credentials = {}) {
    FetchEngineOptions options;
    options.caFile = cert_;
    options.proxyCredentials = std::move(credentials);
    return options;
  }

  static TempFolder* folder_;
  static std::string cert_, key_;
  static PythonOrigin* plain_;
  static PythonOrigin* tls_;
};
TempFolder* FetchProxyTest::folder_ = nullptr;
std::string FetchProxyTest::cert_, FetchProxyTest::key_;
PythonOrigin* FetchProxyTest::plain_ = nullptr;
PythonOrigin* FetchProxyTest::tls_ = nullptr;

// The direct engine lives only inside its scope and is given no proxy. The log must then show the
// proxied request as an absolute-address GET, no trace of "/direct", and no ftp line.
TEST_F(FetchProxyTest, PlainHttpGoesThroughTheProxyOnlyWhenOneIsSet) {
  Tinyproxy proxy(*folder_, "open", "");
  {
    EngineHarness direct;
    auto r = direct.fetch(plain_->url("/direct?type=text/plain&body=d"));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, 200);
  }
  EngineHarness proxied(WithProxy(proxy.port()));
  auto r = proxied.fetch(plain_->url("/proxied?type=text/plain&body=p"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(OutputText(*r), "p");
  // ftp never goes to an http proxy (nothing listens on port 1: a failure).
  auto ftp = proxied.fetch("ftp://127.0.0.1:1/file");
  ASSERT_NE(ftp, nullptr);
  EXPECT_LT(ftp->status, 0);
  const std::string log = proxy.log();
  EXPECT_NE(log.find("GET " + plain_->url("/proxied")), std::string::npos);
  EXPECT_EQ(log.find("/direct"), std::string::npos);
  EXPECT_EQ(log.find("ftp:"), std::string::npos);
}

// Through the proxy, https is asked for with CONNECT to host:port, and both CONNECT lines are then
// found in the log. The TLS origin's certificate is checked against the one in caFile.
TEST_F(FetchProxyTest, HttpsGoesThroughATunnelWithVerifiedCertificates) {
  Tinyproxy proxy(*folder_, "tunnel", "");
  {
    EngineHarness engine(WithProxy(proxy.port()), Trusting());
    auto r = engine.fetch(tls_->url("/secret?type=text/plain&body=over%20tls", "https"));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(OutputText(*r), "over tls");
    // No port in the address: the tunnel asks for 443.
    auto noPort = engine.fetch("https://127.0.0.1/x");
    ASSERT_NE(noPort, nullptr);
    // Nothing serves 443 on loopback, so the fetch ends negative; only the CONNECT line matters
    // here.
    EXPECT_LT(noPort->status, 0);
  }
  const std::string log = proxy.log();
  EXPECT_NE(log.find("CONNECT 127.0.0.1:" + std::to_string(tls_->port())), std::string::npos);
  EXPECT_NE(log.find("CONNECT 127.0.0.1:443 "), std::string::npos);

  // Without a proxy https goes direct; without trust in the certificate it fails.
  EngineHarness direct({}, Trusting());
  auto r = direct.fetch(tls_->url("/direct?type=text/plain&body=d", "https"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, 200);
  // With no caFile the self-signed certificate cannot be verified, which gives -1.
  EngineHarness untrusting;
  r = untrusting.fetch(tls_->url("/direct?type=text/plain&body=d", "https"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, -1);
  // Neither direct fetch reached the proxy.
  EXPECT_EQ(proxy.log().find("/direct"), std::string::npos);
}

// The proxy demands Basic credentials. The right pair answers the 407 and the fetch succeeds. A
// wrong pair, which tinyproxy answers with 401, and an empty one both end the fetch with -407.
TEST_F(FetchProxyTest, ProxyCredentialsAnswerA407OnceElseTheFetchEndsWith407) {
  Tinyproxy proxy(*folder_, "auth", "BasicAuth tunneluser tunnelpass\n");
  struct Case {
    const char* credentials;
    int status;
  } cases[] = {
      {"tunneluser:tunnelpass", 200},
      {"tunneluser:wrong", -407},  // tinyproxy answers this one with 401
      {"", -407},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.credentials);
    EngineHarness engine(WithProxy(proxy.port()), Trusting(c.credentials));
    auto r = engine.fetch(tls_->url("/auth?type=text/plain&body=in", "https"));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, c.status);
  }
}

TEST_F(FetchProxyTest, ProxyThatRefusesTheTunnelEndsTheFetch) {
  // ConnectPort 1 allows tunnels only to port 1, so the CONNECT to the origin's port is refused,
  // and the fetch ends with -403.
  Tinyproxy proxy(*folder_, "refusing", "ConnectPort 1\n");
  EngineHarness engine(WithProxy(proxy.port()), Trusting());
  auto r = engine.fetch(tls_->url("/refused?type=text/plain&body=x", "https"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, -403);
}

}  // namespace
}  // namespace quon
