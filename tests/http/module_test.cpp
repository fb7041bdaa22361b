// The TLS module (libcurl, OpenSSL) is mapped by the first request and not before; when it
// cannot be loaded, requests and signature checks fail and say why.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/http/http_client.h"
#include "platform/http/signature.h"
#include "tests/origin/test_origin.h"

namespace {

const char* const kModuleFile = "platform-tls.so";

// Whether a mapped file of this process has `name` in its file name.
bool mapped(const std::string& name) {
  // The check reads the process's live memory map, so it sees a library however it was loaded, and
  // mappings made by earlier code in the same process count too.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const auto slash = line.rfind('/');
    // Searching from the last slash ignores directory names, and a partial match is enough:
    // "libssl.so" also finds "libssl.so.3".
    if (slash != std::string::npos && line.find(name, slash) != std::string::npos) return true;
  }
  return false;
}

platform::http::Request get(const std::string& path) {
  return {.method = "GET", .url = "https://app.kesta.example" + path, .headers = {}, .body = {}};
}

// Serves "/module" on port 443 for one test; a failed start is reported as a test failure with its
// reason.
struct Origin {
  test_origin::Origin origin;
  Origin() {
    origin.route("/module", [](const test_origin::Request&) {
      test_origin::Response r;
      r.headers = {{"Content-Type", "text/plain"}};
      r.body = "served";
      return r;
    });
    auto started = origin.start(443);
    EXPECT_TRUE(started) << (started ? "" : started.error());
  }
};

TEST(TlsModule, LoadedByTheFirstRequest) {
  Origin origin;
  const char* const kLibraries[] = {kModuleFile, "libcurl.so", "libssl.so", "libcrypto.so"};
  auto client = platform::http::make_client({});
  ASSERT_TRUE(client);
  // Must stay between make_client and the first send: it shows that making a client loads nothing.
  // A request made earlier in this process would break it.
  for (const char* library : kLibraries) EXPECT_FALSE(mapped(library)) << library << " mapped before any request";

  auto reply = client->send(get("/module"));
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->status(), 200);
  EXPECT_EQ(reply->header("content-type"), "text/plain");
  auto body = reply->read_body();
  ASSERT_TRUE(body) << body.error().text;
  EXPECT_EQ(*body, "served");
  for (const char* library : kLibraries) EXPECT_TRUE(mapped(library)) << library << " not mapped after a request";

  // A second client shares the loaded module; a check answers through it as well.
  auto second = platform::http::make_client({});
  auto again = second->send(get("/module"));
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(again->status(), 200);
  const std::vector<std::uint8_t> nothing;
  // BadKey shows that the module really judged the key; if it were not loaded, the kind would be
  // Unavailable, as in the next test.
  auto checked = platform::http::verify_signature(nothing, nothing, "not a key");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind, platform::http::SignatureFailureKind::BadKey);
}

TEST(TlsModuleUnloadable, RequestsAndChecksSayWhy) {
  // Only the presence of the variable counts, not its value.
  if (std::getenv("HTTP_MODULE_UNLOADABLE") == nullptr) GTEST_SKIP() << "needs the unloadable module on the path";
  Origin origin;
  const std::string prefix = std::string("cannot load the TLS module ") + kModuleFile + ": ";
  auto client = platform::http::make_client({});
  // The second attempt shows that a failed load is reported in full again, not just the first
  // time.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto reply = client->send(get("/module"));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, platform::http::FailureKind::Transfer);
    // Only the start is compared, since the text after the colon gives the reason for the failed
    // load.
    EXPECT_TRUE(reply.error().text.starts_with(prefix)) << reply.error().text;
  }
  const std::vector<std::uint8_t> nothing;
  auto checked = platform::http::verify_signature(nothing, nothing, "not a key");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind, platform::http::SignatureFailureKind::Unavailable);
  EXPECT_TRUE(checked.error().text.starts_with(prefix)) << checked.error().text;
  EXPECT_FALSE(mapped("libcurl.so"));
}

}  // namespace
