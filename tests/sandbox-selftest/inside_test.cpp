// Runs inside the sandbox: the world it builds is the one tests rely on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/origin/test_origin.h"
#include "tests/sandbox-selftest/fetch.h"

namespace {

using sandbox_selftest::fetch;

// Checks from inside the sandbox that names, network interfaces, folders and certificates are set
// up as the tests expect. The SandboxWorld cases look at the system directly, while the SandboxTls
// cases start an origin on port 443 and reach it with fetch(). Both groups take their names from
// read_hosts_list(), which keeps exact names apart from wildcards because a hosts file can resolve
// only the former. The exact names therefore go through the resolver, and a wildcard is tried with
// a made-up name and a resolve entry.
struct Names {
  std::vector<std::string> hosts;
  std::vector<std::string> wildcards;
};

// Reads one name per line. A '#' starts a comment and blank lines are skipped. A file that cannot
// be opened gives two empty lists, so a caller that needs names must check for them.
Names read_hosts_list() {
  Names names;
  std::ifstream in(SANDBOX_HOSTS_LIST);
  std::string line;
  while (std::getline(in, line)) {
    // Without a '#', find() gives npos and substr() keeps the whole line.
    line = line.substr(0, line.find('#'));
    // The unsigned char parameter matters: std::isspace is undefined for negative values, which a
    // plain char may hold.
    std::erase_if(line, [](unsigned char c) { return std::isspace(c); });
    if (line.empty()) continue;
    (line.starts_with("*.") ? names.wildcards : names.hosts).push_back(line);
  }
  return names;
}

// A file that is missing or empty gives an empty string, with no error.
std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Every address the resolver gives for a name, as text; empty when it does not resolve.
std::vector<std::string> addresses_of(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // One socket type keeps getaddrinfo from listing the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::vector<std::string> out;
  if (getaddrinfo(name.c_str(), "443", &hints, &found) != 0) return out;
  for (addrinfo* it = found; it != nullptr; it = it->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = it->ai_family == AF_INET
                          ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(it->ai_addr)->sin_addr)
                          : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(it->ai_addr)->sin6_addr);
    inet_ntop(it->ai_family, raw, text, sizeof text);
    out.emplace_back(text);
  }
  freeaddrinfo(found);
  return out;
}

TEST(SandboxWorld, EveryListedNameResolvesToLoopbackOnly) {
  Names names = read_hosts_list();
  // With an empty list the loop below would pass without checking a name.
  ASSERT_FALSE(names.hosts.empty());
  for (const auto& host : names.hosts) {
    auto addresses = addresses_of(host);
    ASSERT_FALSE(addresses.empty()) << host;
    for (const auto& address : addresses) EXPECT_EQ(address, "127.0.0.1") << host;
  }
  EXPECT_TRUE(addresses_of("unlisted.example").empty());
}

TEST(SandboxWorld, OnlyLoopbackExists) {
  struct if_nameindex* interfaces = if_nameindex();
  ASSERT_NE(interfaces, nullptr);
  std::vector<std::string> names;
  // The array ends with an entry whose index is 0. The names are copied because if_freenameindex()
  // frees them.
  for (auto* it = interfaces; it->if_index != 0; ++it) names.emplace_back(it->if_name);
  if_freenameindex(interfaces);
  EXPECT_EQ(names, std::vector<std::string>{"lo"});
}

TEST(SandboxWorld, PrivateTmpHomeAndRuntimeFolder) {
  struct statfs tmp {};
  ASSERT_EQ(statfs("/tmp", &tmp), 0);
  EXPECT_EQ(tmp.f_type, TMPFS_MAGIC);
  for (const char* variable : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    const char* value = std::getenv(variable);
    ASSERT_NE(value, nullptr) << variable;
    EXPECT_TRUE(std::string(value).starts_with("/tmp/")) << variable << "=" << value;
  }
  struct stat runtime {};
  ASSERT_EQ(stat(std::getenv("XDG_RUNTIME_DIR"), &runtime), 0);
  // The mask drops the file type bits, leaving the permissions: owner only.
  EXPECT_EQ(runtime.st_mode & 0777, 0700u);
  // No display and no bus unless asked for.
  EXPECT_EQ(std::getenv("DISPLAY"), nullptr);
  EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
}

TEST(SandboxWorld, SystemBundleTrustsTheTestCa) {
  const char* ca = std::getenv("KESTA_TEST_CA");
  ASSERT_NE(ca, nullptr);
  std::string ca_pem = read_all(ca);
  // Guards the next check, since searching for an empty string succeeds in any text.
  ASSERT_NE(ca_pem.find("BEGIN CERTIFICATE"), std::string::npos);
  EXPECT_NE(read_all("/etc/ssl/certs/ca-certificates.crt").find(ca_pem), std::string::npos);
}

// One origin on 443 for the TLS cases, as the program under test would meet it.
class SandboxTls : public ::testing::Test {
 protected:
  // A fatal failure in SetUp() keeps the test body from running without an origin.
  void SetUp() override { ASSERT_TRUE(origin_.start(443).has_value()); }
  test_origin::Origin origin_;
};

TEST_F(SandboxTls, EveryNameAndLoopbackVerifyWithTheSystemBundle) {
  Names names = read_hosts_list();
  std::vector<std::string> hosts = names.hosts;
  hosts.insert(hosts.end(), {"127.0.0.1", "localhost"});
  for (const auto& host : hosts) {
    auto got = fetch("https://" + host + "/");
    EXPECT_EQ(got.code, CURLE_OK) << host << ": " << got.error;
    EXPECT_EQ(got.status, 200) << host;
  }
  // A wildcard covers a name under it, given a way to resolve it.
  for (const auto& wildcard : names.wildcards) {
    // Dropping the '*' leaves the dot in place: "*.kesta.example" becomes
    // "anything.kesta.example".
    std::string host = "anything" + wildcard.substr(1);
    auto got = fetch("https://" + host + "/", {.resolve = {host + ":443:127.0.0.1"}});
    EXPECT_EQ(got.code, CURLE_OK) << host << ": " << got.error;
  }
}

TEST_F(SandboxTls, NameOutsideTheCertificateIsRefused) {
  // The resolve entry lets the connection get as far as the certificate. Without it the fetch
  // would already fail at the name lookup, with another code.
  auto got = fetch("https://unlisted.example/", {.resolve = {"unlisted.example:443:127.0.0.1"}});
  EXPECT_EQ(got.code, CURLE_PEER_FAILED_VERIFICATION) << got.error;
}

TEST_F(SandboxTls, StandInPanelPageIsHtmlWithItsTitle) {
  auto got = fetch("https://app.kesta.example/app/vantrel?standalone=1&sv=1.0.0.13");
  ASSERT_EQ(got.code, CURLE_OK) << got.error;
  EXPECT_EQ(got.status, 200);
  EXPECT_TRUE(got.content_type.starts_with("text/html")) << got.content_type;
  EXPECT_NE(got.body.find("<title>Vantrel — stand-in panel</title>"), std::string::npos);
  // A page that shows offline: nothing it loads comes from elsewhere.
  EXPECT_EQ(got.body.find("http://"), std::string::npos);
  // The whole body is searched, so even a link or a comment with an absolute URL fails here.
  EXPECT_EQ(got.body.find("https://"), std::string::npos);
}

}  // namespace
