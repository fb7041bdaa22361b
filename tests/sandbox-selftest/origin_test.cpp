// The stand-in web origin, met over real HTTPS inside the sandbox.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/origin/test_origin.h"
#include "tests/sandbox-selftest/fetch.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sandbox_selftest::fetch;
using test_origin::Origin;
using test_origin::Request;
using test_origin::Response;

void write_file(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

// A pages folder of its own, next to a file that must never be served.
class OriginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pages_ = top_ / "pages";
    // Lies where "pages/.." leads, so a Host of ".." used as a folder name would reach this file.
    write_file(top_ / "secret.txt", "secret");
    fs::create_directories(pages_ / "default");
  }
  void TearDown() override { origin_.stop(); }
  // Leaves the HTTPS port at its default, which PlainHttpBesideHttps finds to be 443. Files and
  // routes a test needs from its first request are best in place before this call.
  void start(std::optional<std::uint16_t> http_port = std::nullopt) {
    test_origin::Options options;
    options.pages = pages_;
    options.http_port = http_port;
    auto started = origin_.start(options);
    ASSERT_TRUE(started.has_value()) << started.error();
  }

  // Order matters here: top_ is built from top_dir_, and members are destroyed in reverse, so
  // origin_ goes before the folder it serves.
  test_support::TempDir top_dir_{"origin-test"};
  fs::path top_ = top_dir_.path();
  fs::path pages_;
  Origin origin_;
};

// The fallback works per file, not per host: app.kesta.example has its own folder, yet
// only-default.html still comes from default. Host case, an explicit port and the query do not
// change which file is found.
TEST_F(OriginTest, FilesByHostThenDefault) {
  write_file(pages_ / "app.kesta.example/a/page.html", "app page");
  write_file(pages_ / "default/a/page.html", "default page");
  write_file(pages_ / "default/a/only-default.html", "only default");
  write_file(pages_ / "other.example/a/index.html", "other index");
  start();
  struct Case {
    std::string url;
    long status;
    std::string body;
  } cases[] = {
      {"https://app.kesta.example/a/page.html", 200, "app page"},
      {"https://APP.kesta.example/a/page.html", 200, "app page"},
      {"https://app.kesta.example:443/a/page.html", 200, "app page"},
      {"https://other.example/a/page.html", 200, "default page"},
      {"https://app.kesta.example/a/only-default.html", 200, "only default"},
      {"https://other.example/a/", 200, "other index"},
      {"https://other.example/a", 200, "other index"},
      {"https://app.kesta.example/a/missing.html", 404, "not found\n"},
      {"https://app.kesta.example/a/page.html?x=1#frag", 200, "app page"},
  };
  for (const auto& c : cases) {
    auto got = fetch(c.url);
    ASSERT_EQ(got.code, CURLE_OK) << c.url << ": " << got.error;
    EXPECT_EQ(got.status, c.status) << c.url;
    EXPECT_EQ(got.body, c.body) << c.url;
  }
}

TEST_F(OriginTest, NothingOutsideThePagesFolder) {
  // This file exists so that the "%00" case means something: a path cut short at the zero byte
  // would find it and answer 200.
  write_file(pages_ / "default/a/page.html", "page");
  start();
  for (const char* path : {"/%2e%2e/secret.txt", "/a/%2e%2e/%2e%2e/secret.txt", "/a%2f..%2f..%2fsecret.txt",
                           "/..%5c..%5csecret.txt", "/a/page.html%00.png"}) {
    auto got = fetch(std::string("https://app.kesta.example") + path);
    // A refusal has to be a proper HTTP answer, not a dropped connection.
    ASSERT_EQ(got.code, CURLE_OK) << path << ": " << got.error;
    EXPECT_NE(got.status, 200) << path;
    EXPECT_EQ(got.body.find("secret"), std::string::npos) << path;
  }
  // A Host header naming a folder outside is not a folder name.
  auto got = fetch("https://app.kesta.example/secret.txt", {.headers = {"Host: .."}});
  EXPECT_NE(got.status, 200);
}

TEST_F(OriginTest, ContentTypes) {
  // The explicit length keeps the zero bytes. Without it the string would end at the first zero,
  // after 8 of the 16 bytes.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  struct Case {
    std::string name;
    std::string content;
    std::string type;
  } cases[] = {
      {"t/page.html", "<p>hi</p>", "text/html; charset=utf-8"},
      {"t/script.js", "let a = 1;", "text/javascript; charset=utf-8"},
      {"t/style.css", "p { color: red }", "text/css; charset=utf-8"},
      {"t/image.png", png, "image/png"},
      {"t/data.json", "{\"a\":1}", "application/json"},
      {"t/panel", "<title>x</title>", "text/html; charset=utf-8"},
      {"t/blob.bin", std::string("\0\1\2", 3), "application/octet-stream"},
  };
  for (const auto& c : cases) write_file(pages_ / "app.kesta.example" / c.name, c.content);
  start();
  for (const auto& c : cases) {
    auto got = fetch("https://app.kesta.example/" + c.name);
    ASSERT_EQ(got.code, CURLE_OK) << c.name;
    EXPECT_EQ(got.status, 200) << c.name;
    EXPECT_EQ(got.content_type, c.type) << c.name;
    // Compares every byte, including the zeros in the image and the blob.
    EXPECT_EQ(got.body, c.content) << c.name;
  }
}

TEST_F(OriginTest, RouteSeesTheWholeRequestAndAnswersAsTold) {
  // Atomic because the handler counts on the origin's thread and the test reads here.
  std::atomic<int> calls = 0;
  // The route is registered without a query, yet it answers a URL that has one. The handler gets
  // the query as sent, so "%20" is not decoded.
  origin_.route("/api/echo", [&](const Request& request) {
    ++calls;
    return Response{.status = 201,
                    .headers = {{"Content-Type", "application/json"}, {"X-Seen", request.method + " " + request.host}},
                    .body = request.query + "|" + request.body + "|" + request.header("x-test").value_or("none")};
  });
  start();
  auto got =
      fetch("https://app.kesta.example/api/echo?a=1&b=%20",
            {.method = "POST", .body = "payload\nwith lines", .headers = {"X-Test: yes", "Content-Type: text/plain"}});
  ASSERT_EQ(got.code, CURLE_OK) << got.error;
  EXPECT_EQ(got.status, 201);
  EXPECT_EQ(got.content_type, "application/json");
  EXPECT_EQ(got.body, "a=1&b=%20|payload\nwith lines|yes");
  bool seen = false;
  for (const auto& [name, value] : got.headers) seen |= name == "X-Seen" && value == "POST app.kesta.example";
  EXPECT_TRUE(seen);
  EXPECT_EQ(calls, 1);

  // The log must agree with what the handler saw, and it holds the one request made so far.
  auto log = origin_.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].scheme, "https");
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].host, "app.kesta.example");
  EXPECT_EQ(log[0].path, "/api/echo");
  EXPECT_EQ(log[0].query, "a=1&b=%20");
  EXPECT_EQ(log[0].body, "payload\nwith lines");
  // Header names match in any case: the client sent "X-Test", the handler asked for "x-test" and
  // this asks for "X-TEST".
  EXPECT_EQ(log[0].header("X-TEST"), "yes");
  EXPECT_EQ(log[0].header("absent"), std::nullopt);

  origin_.clear_requests();
  EXPECT_TRUE(origin_.requests().empty());
}

TEST_F(OriginTest, HostRouteWinsThenAnyHostThenFiles) {
  // Has the same path as a route, so its content "file" would show up if files came before routes.
  write_file(pages_ / "default/api/who", "file");
  write_file(pages_ / "default/api/file-only", "file only");
  origin_.route("/api/who", [](const Request&) { return Response{.body = "any"}; });
  origin_.route(
      "/api/who", [](const Request&) { return Response{.body = "other"}; }, "Other.Example");
  start();
  // Routes may also come once the origin runs; the newer one replaces the older.
  origin_.route("/api/late", [](const Request&) { return Response{.body = "late 1"}; });
  origin_.route("/api/late", [](const Request&) { return Response{.body = "late 2"}; });
  struct Case {
    std::string url;
    std::string body;
  } cases[] = {
      {"https://app.kesta.example/api/who", "any"},         {"https://other.example/api/who", "other"},
      {"https://other.example/api/who?q=1", "other"},       {"https://other.example/api/who/", "not found\n"},
      {"https://other.example/api/file-only", "file only"}, {"https://kesta.example/api/late", "late 2"},
  };
  // Routes match the exact path: "/api/who/" misses both routes and names no folder, so it ends in
  // the 404 body. "Other.Example" was registered in mixed case and still serves other.example.
  for (const auto& c : cases) EXPECT_EQ(fetch(c.url).body, c.body) << c.url;
}

TEST_F(OriginTest, PlainHttpBesideHttps) {
  write_file(pages_ / "app.kesta.example/p.html", "page");
  start(80);
  EXPECT_EQ(origin_.https_port(), 443);
  EXPECT_EQ(origin_.http_port(), 80);
  auto plain = fetch("http://app.kesta.example/p.html");
  ASSERT_EQ(plain.code, CURLE_OK) << plain.error;
  EXPECT_EQ(plain.body, "page");
  auto secure = fetch("https://app.kesta.example/p.html");
  EXPECT_EQ(secure.body, "page");
  auto log = origin_.requests();
  ASSERT_EQ(log.size(), 2u);
  // The fetches ran one after the other, so the log order is certain.
  EXPECT_EQ(log[0].scheme, "http");
  EXPECT_EQ(log[1].scheme, "https");
}

TEST_F(OriginTest, HeldResponseDoesNotHoldOthers) {
  origin_.route("/slow", [](const Request&) { return Response{.body = "slow", .delay = 3s}; });
  origin_.route("/fast", [](const Request&) { return Response{.body = "fast"}; });
  start();
  // Atomic because the test reads it while the other thread is still running. slow_body needs no
  // such care, as it is read only after join().
  std::atomic<bool> slow_done = false;
  std::string slow_body;
  std::thread slow([&] {
    slow_body = fetch("https://app.kesta.example/slow").body;
    slow_done = true;
  });
  // Waits until the origin holds the slow request. Otherwise the fast one might simply have
  // arrived first and proved nothing.
  ASSERT_TRUE(origin_.wait_for_request([](const Request& r) { return r.path == "/slow"; }, 10s));
  EXPECT_EQ(fetch("https://app.kesta.example/fast").body, "fast");
  // Still false means that the fast answer overtook one due 3 seconds after its request.
  EXPECT_FALSE(slow_done);
  slow.join();
  EXPECT_EQ(slow_body, "slow");
}

TEST_F(OriginTest, BodyHeldBackAfterTheHeaders) {
  origin_.route("/stall", [](const Request&) {
    return Response{.headers = {{"Content-Type", "text/plain"}}, .body = "late body", .body_delay = 1500ms};
  });
  origin_.route("/both", [](const Request&) { return Response{.body = "both", .delay = 300ms, .body_delay = 300ms}; });
  start();
  auto got = fetch("https://app.kesta.example/stall");
  ASSERT_EQ(got.code, CURLE_OK) << got.error;
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.content_type, "text/plain");
  EXPECT_EQ(got.body, "late body");
  // A timer never fires early, so the gap is at least the delay.
  EXPECT_GE(got.body_at - got.headers_at, 1.4);
  auto both = fetch("https://app.kesta.example/both");
  EXPECT_EQ(both.body, "both");
  // Here the first delay holds back the headers themselves: 300 ms against a bound of 0.29 s.
  EXPECT_GE(both.headers_at, 0.29);
}

TEST_F(OriginTest, ClientLeavingWhileHeldDoesNotHurtTheOrigin) {
  // The two routes cover both moments of leaving: before any header is sent, and between the
  // headers and the body.
  origin_.route("/held", [](const Request&) { return Response{.body = "held", .delay = 800ms, .body_delay = 0ms}; });
  origin_.route("/stalled", [](const Request&) { return Response{.body = "stalled", .body_delay = 800ms}; });
  write_file(pages_ / "default/p.html", "still here");
  start();
  EXPECT_EQ(fetch("https://app.kesta.example/held", {.timeout_ms = 200}).code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(fetch("https://app.kesta.example/stalled", {.timeout_ms = 200}).code, CURLE_OPERATION_TIMEDOUT);
  // The second request starts about 200 ms after the first and is given up at about 400 ms. Its
  // 800 ms timer then has some 600 ms left, well within this sleep.
  std::this_thread::sleep_for(1200ms);  // both timers have fired on messages whose client left
  EXPECT_EQ(fetch("https://app.kesta.example/p.html").body, "still here");
}

TEST_F(OriginTest, WaitForRequestGivesUpWhenNothingMatches) {
  start();
  fetch("https://app.kesta.example/one");
  // A wait of zero is enough because requests already logged count as well, even one that no file
  // or route matches.
  EXPECT_TRUE(origin_.wait_for_request([](const Request& r) { return r.path == "/one"; }, 0ms));
  EXPECT_FALSE(origin_.wait_for_request([](const Request& r) { return r.path == "/two"; }, 100ms));
}

TEST_F(OriginTest, StartStopStartAndErrors) {
  start();
  Origin second;
  // A second origin cannot share the port, and its error has to name the address that was taken.
  auto busy = second.start(443);
  ASSERT_FALSE(busy.has_value());
  EXPECT_NE(busy.error().find("127.0.0.1:443"), std::string::npos) << busy.error();
  EXPECT_FALSE(origin_.start(443).has_value());  // already running

  origin_.stop();
  // A port of 0 means that the origin is not running.
  EXPECT_EQ(origin_.https_port(), 0);
  EXPECT_EQ(fetch("https://app.kesta.example/", {.timeout_ms = 2000}).code, CURLE_COULDNT_CONNECT);
  start();  // the port is free again
  // The pages folder holds no files, so a 404 is the expected sign of a running server.
  EXPECT_EQ(fetch("https://app.kesta.example/").status, 404);

  test_origin::Options missing;
  // origin_ holds 443 again by now. Asking for any free port leaves the certificate as the only
  // reason to fail.
  missing.https_port = 0;
  missing.cert_file = "/nonexistent/cert.pem";
  missing.key_file = "/nonexistent/key.pem";
  auto unloadable = Origin().start(missing);
  ASSERT_FALSE(unloadable.has_value());
  EXPECT_NE(unloadable.error().find("certificate"), std::string::npos) << unloadable.error();
}

TEST_F(OriginTest, AnyFreePort) {
  test_origin::Options options;
  // Port 0 asks the system for a free port. The number chosen is read back after the start and has
  // to be put into each URL.
  options.https_port = 0;
  options.http_port = 0;
  options.pages = pages_;
  write_file(pages_ / "default/p.html", "p");
  ASSERT_TRUE(origin_.start(options).has_value());
  ASSERT_NE(origin_.https_port(), 0);
  ASSERT_NE(origin_.http_port(), 0);
  EXPECT_EQ(fetch("https://app.kesta.example:" + std::to_string(origin_.https_port()) + "/p.html").body, "p");
  EXPECT_EQ(fetch("http://app.kesta.example:" + std::to_string(origin_.http_port()) + "/p.html").body, "p");
}

TEST(OriginMime, TypesByExtension) {
  struct Case {
    const char* name;
    const char* type;
  } cases[] = {
      {"a.html", "text/html; charset=utf-8"},
      {"a.HTML", "text/html; charset=utf-8"},
      {"a.js", "text/javascript; charset=utf-8"},
      {"a.css", "text/css; charset=utf-8"},
      {"a.png", "image/png"},
      {"a.json", "application/json"},
      {"vantrel", "text/html; charset=utf-8"},
      {"a.unknown", "application/octet-stream"},
  };
  // Calls the lookup directly, without a server. Extensions match in any case, a name without one
  // counts as HTML, and an unknown one gives the general binary type.
  for (const auto& c : cases) EXPECT_EQ(test_origin::mime_type_for(c.name), c.type) << c.name;
}

}  // namespace
