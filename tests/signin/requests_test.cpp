// The web-origin requests against real HTTPS servers on loopback inside the sandbox,
// where the build's origin name maps to 127.0.0.1 and the test CA is trusted.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "config/build_settings.h"
#include "signin/src/net/signin_http_client.h"
#include "signin/src/net/sso_requests.h"
#include "tests/origin/test_origin.h"
#include "tests/signin/raw_tls_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using signin::SigninFailure;
using test_support::RawTlsServer;
using test_support::Stall;

// The port a client uses for an https origin that names none; the CONNECT line expected in the
// proxy test ends in it.
constexpr std::uint16_t kHttpsPort = 443;
const std::string kTicket = "ticket-0123456789abcdef";

std::string origin_host() {
  std::string origin(kesta::build::kWebOrigin);
  return origin.substr(origin.find("://") + 3);
}

// `extra` goes in between two header lines, so it must be empty or whole lines that each end in
// "\r\n". Content-Length is computed from `body`, which lets the client know where the reply ends.
std::string http_reply(int status, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\n" + extra +
         "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The request as the server saw it: request line, headers by lower-case name, body.
struct SeenRequest {
  std::string line;
  std::map<std::string, std::string> headers;
  std::string body;
};

// Takes the raw bytes apart without judging them: with no blank line, everything is head and the
// body is empty. A header that occurs twice keeps its last value.
SeenRequest split(const std::string& raw) {
  SeenRequest seen;
  auto head_end = raw.find("\r\n\r\n");
  std::string head = raw.substr(0, head_end);
  seen.body = head_end == std::string::npos ? "" : raw.substr(head_end + 4);
  size_t at = 0;
  bool first = true;
  // In "POST /x HTTP/1.1\r\nHost: a" the first line ends at 16 and the next starts at 18. That one
  // has no line break, so it ends at the size, 25, and `at` becomes 27, which ends the loop.
  while (at <= head.size()) {
    auto end = head.find("\r\n", at);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(at, end - at);
    if (first) {
      seen.line = line;
      first = false;
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      // Just one space is dropped, so further white space sent by the client would show up in a
      // comparison.
      if (!value.empty() && value[0] == ' ') value.erase(0, 1);
      seen.headers[name] = value;
    }
    at = end + 2;
  }
  return seen;
}

// Runs one request kind and answers its outcome as a failure code, or -1 on success.
using Call = std::function<int(platform::http::Client&)>;

int code_of(SigninFailure failure) { return static_cast<int>(failure); }

// The ticket itself is thrown away; the table test compares only success or the kind of failure.
const Call kMint = [](platform::http::Client& c) {
  auto r = signin::mint_ticket(c, kesta::build::kWebOrigin, "access-token");
  return r ? -1 : code_of(r.error());
};
const Call kExchange = [](platform::http::Client& c) {
  auto r = signin::exchange_ticket(c, kesta::build::kWebOrigin, kTicket);
  return r ? -1 : code_of(r.error());
};
const Call kRefresh = [](platform::http::Client& c) {
  auto r = signin::refresh_tokens(c, kesta::build::kWebOrigin, "refresh-token-0123456789");
  return r ? -1 : code_of(r.error());
};

constexpr int kOk = -1;
// These three must equal the numeric values of SigninFailure's Refused, Unreachable and BadReply,
// since code_of() only casts. Success needs a number outside them, hence -1.
constexpr int kRefused = 0;
constexpr int kUnreachable = 1;
constexpr int kBadReply = 2;

// One origin serves the whole table. Each case installs its reply under the path it calls, runs
// the call with a new client and compares the code.
TEST(Requests, RepliesMapToFailures) {
  struct Case {
    const char* name;
    const Call* call;
    const char* path;
    unsigned status;
    std::string body;
    int expected;
    test_origin::Headers headers = {};
  };
  // The status counts before the body: a good ticket under 401 is still a refusal, and under 500
  // still unreachable. With 200 the body decides. A ticket needs 16 bytes, so 16 pass and 15 fail.
  // Space, tab, CR and LF may surround the JSON; a form feed, a NUL or a byte-order mark may not.
  // A session needs a user object with a non-empty id, while its tokens must be present as strings
  // but may be empty. Texts with a NUL inside are built with an explicit length, since the literal
  // would otherwise end there.
  const Case cases[] = {
      {"ticket", &kMint, "/api/sso/ticket", 200, R"({"ticket":")" + kTicket + R"("})", kOk},
      {"ticket of 16 bytes", &kMint, "/api/sso/ticket", 200, R"({"ticket":"0123456789abcdef","x":1})", kOk},
      {"white space around", &kMint, "/api/sso/ticket", 200,
       " \r\n"
       R"({"ticket":")" +
           kTicket +
           R"("})"
           "\n\t",
       kOk},
      {"401", &kMint, "/api/sso/ticket", 401, R"({"ticket":")" + kTicket + R"("})", kRefused},
      {"403", &kMint, "/api/sso/ticket", 403, "", kRefused},
      {"500", &kMint, "/api/sso/ticket", 500, R"({"ticket":")" + kTicket + R"("})", kUnreachable},
      {"404", &kMint, "/api/sso/ticket", 404, "", kUnreachable},
      {"redirect",
       &kMint,
       "/api/sso/ticket",
       302,
       "",
       kUnreachable,
       {{"Location", "https://" + origin_host() + "/api/sso/ticket2"}}},
      {"not JSON", &kMint, "/api/sso/ticket", 200, "<html>", kBadReply},
      {"trailing text", &kMint, "/api/sso/ticket", 200, R"({"ticket":")" + kTicket + R"("} x)", kBadReply},
      {"byte-order mark before", &kMint, "/api/sso/ticket", 200,
       "\xEF\xBB\xBF"
       R"({"ticket":")" +
           kTicket + R"("})",
       kBadReply},
      {"NUL after", &kMint, "/api/sso/ticket", 200, R"({"ticket":")" + kTicket + R"("})" + std::string(1, '\0'),
       kBadReply},
      {"NUL and text after", &kMint, "/api/sso/ticket", 200,
       R"({"ticket":")" + kTicket + R"("})" + std::string("\0{}", 3), kBadReply},
      {"form feed after", &kMint, "/api/sso/ticket", 200,
       R"({"ticket":")" + kTicket +
           R"("})"
           "\f",
       kBadReply},
      {"[]", &kMint, "/api/sso/ticket", 200, "[]", kBadReply},
      {"empty body", &kMint, "/api/sso/ticket", 200, "", kBadReply},
      {"no ticket", &kMint, "/api/sso/ticket", 200, R"({"tickets":")" + kTicket + R"("})", kBadReply},
      {"15-byte ticket", &kMint, "/api/sso/ticket", 200, R"({"ticket":"0123456789abcde"})", kBadReply},
      {"numeric ticket", &kMint, "/api/sso/ticket", 200, R"({"ticket":12345678901234567890})", kBadReply},
      {"session", &kExchange, "/api/sso/client-session", 200, R"({"user":{"id":"u1"},"token":"","refreshToken":"r"})",
       kOk},
      {"session, empty id", &kExchange, "/api/sso/client-session", 200,
       R"({"user":{"id":""},"token":"t","refreshToken":"r"})", kBadReply},
      {"session, user not object", &kExchange, "/api/sso/client-session", 200,
       R"({"user":"u1","token":"t","refreshToken":"r"})", kBadReply},
      {"session, no token", &kExchange, "/api/sso/client-session", 200, R"({"user":{"id":"u1"},"refreshToken":"r"})",
       kBadReply},
      {"session, no refresh", &kExchange, "/api/sso/client-session", 200, R"({"user":{"id":"u1"},"token":"t"})",
       kBadReply},
      {"session, 401", &kExchange, "/api/sso/client-session", 401, "", kRefused},
      {"refresh", &kRefresh, "/api/auth/refresh", 200, R"({"token":"","refreshToken":""})", kOk},
      {"refresh, number", &kRefresh, "/api/auth/refresh", 200, R"({"token":"t","refreshToken":5})", kBadReply},
      {"refresh, 403", &kRefresh, "/api/auth/refresh", 403, "", kRefused},
      {"refresh, 503", &kRefresh, "/api/auth/refresh", 503, "", kUnreachable},
  };
  test_origin::Origin origin;
  auto started = origin.start(kHttpsPort);
  ASSERT_TRUE(started) << started.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_origin::Response response;
    response.status = c.status;
    response.headers = c.headers;
    response.headers.push_back({"Content-Type", "application/json"});
    response.body = c.body;
    // Several cases share a path, so the loop counts on the newest handler being the one that
    // answers.
    origin.route(c.path, [response](const test_origin::Request&) { return response; });
    // The redirect's target would hand out a valid ticket. A client that followed it would report
    // success instead of kUnreachable, and the path would also appear in the request log checked
    // at the end.
    origin.route("/api/sso/ticket2", [](const test_origin::Request&) {
      return test_origin::Response{200, {}, R"({"ticket":"0123456789abcdef0123"})"};
    });
    auto client = signin::signin_http_client();
    EXPECT_EQ((*c.call)(client), c.expected);
  }
  // The redirect was not followed.
  for (const auto& request : origin.requests()) EXPECT_NE(request.path, "/api/sso/ticket2");
}

TEST(Requests, RefusalAndErrorStatusLeaveTheBodyUnread) {
  // Each reply announces a body it never finishes: reading it would sit out 8 s.
  for (int status : {401, 403, 500}) {
    SCOPED_TRACE(status);
    // One byte of the announced 100 is sent, and Stall::Body then keeps the connection open, so a
    // client that read the body would have to wait for its own limit.
    std::string head = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: 100\r\n\r\n{";
    // Made anew in each pass: its destructor frees the port for the next status.
    RawTlsServer server(kHttpsPort, Stall::Body, head);
    auto client = signin::signin_http_client();
    auto start = Clock::now();
    auto result = signin::mint_ticket(client, kesta::build::kWebOrigin, "access-token");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), status == 500 ? SigninFailure::Unreachable : SigninFailure::Refused);
    // Six seconds leave room for a slow machine and still lie below the 8 s that reading the body
    // would take.
    EXPECT_LT(Clock::now() - start, 6s);
  }
}

TEST(Requests, Deadlines) {
  struct Case {
    const char* name;
    Stall stall;
    std::string reply;
    SigninFailure expected;
    std::chrono::milliseconds limit;  // when the call must end; half as much again is allowed
  };
  // The point reached decides the failure: without a status the server counts as unreachable, but
  // once a 200 has arrived, a body that stops short is a bad reply.
  const Case cases[] = {
      // The connect limit covers the TLS handshake.
      {"handshake never starts", Stall::Handshake, "", SigninFailure::Unreachable, 4000ms},
      {"no status and headers", Stall::Headers, "", SigninFailure::Unreachable, 8000ms},
      // The headers come at once and the body is read at once, so its 8 s start then.
      {"body never ends", Stall::Body, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"ticket\"",
       SigninFailure::BadReply, 8000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawTlsServer server(kHttpsPort, c.stall, c.reply);
    // Without a listener the connection would be refused at once, which is also Unreachable; this
    // check names the real cause.
    ASSERT_TRUE(server.listening());
    auto client = signin::signin_http_client();
    auto start = Clock::now();
    auto result = signin::mint_ticket(client, kesta::build::kWebOrigin, "access-token");
    auto elapsed = Clock::now() - start;
    std::printf("[ timing ] %s: ended after %lld ms\n", c.name,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
    // A limit of 8000 ms accepts 7900 ms up to, but not including, 12000 ms. The lower bound
    // catches a call that failed early for some other reason than its deadline.
    EXPECT_GE(elapsed, c.limit - 100ms);
    EXPECT_LT(elapsed, c.limit * 3 / 2) << "the call must end at its limit";
  }
}

TEST(Requests, WireForm) {
  struct Case {
    const char* name;
    std::function<void(platform::http::Client&)> call;
    std::string path;
    std::string body;
    std::string authorization;  // empty: no such header
  };
  // Bodies are compared byte for byte, so key order and the absence of spaces matter. The
  // client-session case shows the escaping: the quote and the backslash gain a backslash, while
  // the slash and the two UTF-8 bytes of the accented letter go out as they are.
  const Case cases[] = {
      {"ticket", [](auto& c) { (void)signin::mint_ticket(c, kesta::build::kWebOrigin, "acc.ess-token"); },
       "/api/sso/ticket", R"({"panel":"zuvo-desktop"})", "Bearer acc.ess-token"},
      {"client session", [](auto& c) { (void)signin::exchange_ticket(c, kesta::build::kWebOrigin, "t/\"\\\xc3\xa9"); },
       "/api/sso/client-session", "{\"ticket\":\"t/\\\"\\\\\xc3\xa9\"}", ""},
      {"refresh", [](auto& c) { (void)signin::refresh_tokens(c, kesta::build::kWebOrigin, "r+/=~._-0123456789"); },
       "/api/auth/refresh", R"({"refreshToken":"r+/=~._-0123456789"})", ""},
      {"logout", [](auto& c) { signin::logout_everywhere(c, kesta::build::kWebOrigin, "r+/=~._-0123456789"); },
       "/api/auth/logout", R"({"everywhere":true,"refreshToken":"r+/=~._-0123456789"})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawTlsServer server(kHttpsPort, Stall::None, http_reply(200, "{}"));
    auto client = signin::signin_http_client();
    // The reply "{}" holds no ticket or tokens. The outcome does not matter here, only the bytes
    // that reached the server.
    c.call(client);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    SeenRequest seen = split(requests[0]);
    EXPECT_EQ(seen.line, "POST " + c.path + " HTTP/1.1");
    EXPECT_EQ(seen.headers["host"], origin_host());
    EXPECT_EQ(seen.headers["user-agent"], "KestaDesktop-Signin/0.1.0");
    EXPECT_EQ(seen.headers["content-type"], "application/json");
    EXPECT_EQ(seen.headers["content-length"], std::to_string(c.body.size()));
    EXPECT_EQ(seen.body, c.body);
    // Only the keys count. Looking a name up with [] adds it to `seen.headers` when absent, but
    // the names looked up are all in this set, so the loop below still finds any header the client
    // added. "accept" is allowed, not required.
    std::map<std::string, std::string> expected_names = {
        {"host", ""}, {"user-agent", ""}, {"accept", ""}, {"content-type", ""}, {"content-length", ""}};
    if (!c.authorization.empty()) {
      EXPECT_EQ(seen.headers["authorization"], c.authorization);
      expected_names["authorization"] = "";
    }
    for (const auto& [name, value] : seen.headers)
      EXPECT_TRUE(expected_names.contains(name)) << "unexpected header " << name;
  }
}

TEST(Requests, LogoutReplyIsNotRead) {
  // The body stays 99 bytes short, so waiting for its end would break the 6 s bound. The server
  // records the request before it sends these headers.
  RawTlsServer server(kHttpsPort, Stall::Body, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{");
  auto client = signin::signin_http_client();
  auto start = Clock::now();
  signin::logout_everywhere(client, kesta::build::kWebOrigin, "r+/=~._-0123456789");
  EXPECT_LT(Clock::now() - start, 6s);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(Requests, HeaderWithLineBreakIsNeverSent) {
  RawTlsServer server(kHttpsPort, Stall::None, http_reply(200, R"({"ticket":")" + kTicket + R"("})"));
  // CR with LF, a lone LF, a NUL and DEL: each must make the call fail before anything is sent.
  // The NUL needs the explicit length 3.
  const std::string tokens[] = {"a\r\nX-Injected: 1", "a\nb", std::string("a\0b", 3), "a\x7f"};
  for (const std::string& token : tokens) {
    auto client = signin::signin_http_client();
    auto result = signin::mint_ticket(client, kesta::build::kWebOrigin, token);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), SigninFailure::Unreachable);
  }
  // serve() adds an entry for each completed handshake, even if no request follows, so an empty
  // list means more than that no header was received.
  EXPECT_TRUE(server.requests().empty());
}

TEST(Requests, ProxiesFromTheEnvironment) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    bool proxied;
  };
  // Must outlive `cases`, because the NO_PROXY entry keeps a pointer into it.
  const std::string host = origin_host();
  const Case cases[] = {
      {"HTTPS_PROXY", {{"HTTPS_PROXY", "http://127.0.0.1:3128"}}, true},
      {"https_proxy", {{"https_proxy", "http://127.0.0.1:3128"}}, true},
      {"ALL_PROXY", {{"ALL_PROXY", "http://127.0.0.1:3128"}}, true},
      {"NO_PROXY names the host", {{"HTTPS_PROXY", "http://127.0.0.1:3128"}, {"NO_PROXY", host.c_str()}}, false},
      // HTTP_PROXY is for http:// addresses; every sign-in request is https.
      {"HTTP_PROXY only", {{"HTTP_PROXY", "http://127.0.0.1:3128"}}, false},
  };
  // Both spellings of each variable are cleared before a case, or a value from the surroundings or
  // the previous case could pick the proxy.
  const char* names[] = {"HTTPS_PROXY", "https_proxy", "ALL_PROXY",  "all_proxy",
                         "NO_PROXY",    "no_proxy",    "HTTP_PROXY", "http_proxy"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : names) ::unsetenv(name);
    for (const auto& [name, value] : c.env) ::setenv(name, value, 1);
    test_support::ConnectProxy proxy(3128);
    ASSERT_TRUE(proxy.listening());
    RawTlsServer server(kHttpsPort, Stall::None, http_reply(200, R"({"ticket":")" + kTicket + R"("})"));
    auto client = signin::signin_http_client();
    auto ticket = signin::mint_ticket(client, kesta::build::kWebOrigin, "access-token");
    // Cleared before the assertions that follow, since a failing ASSERT leaves the test and would
    // hand the variables to later tests.
    for (const char* name : names) ::unsetenv(name);
    ASSERT_TRUE(ticket);
    EXPECT_EQ(*ticket, kTicket);
    auto lines = proxy.request_lines();
    if (c.proxied) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], "CONNECT " + host + ":443 HTTP/1.1");
    } else {
      EXPECT_TRUE(lines.empty());
    }
    // Holds with and without the proxy, as its tunnel leads to port 443 on loopback, where this
    // same server listens.
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(Requests, InterimRepliesAreSkipped) {
  // The 103 goes out as `reply` and the real answer as `later` a second afterwards, so the client
  // meets a complete head with no final status behind it yet. Taking the 103 for the answer would
  // yield no ticket.
  RawTlsServer server(kHttpsPort, Stall::None, "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n",
                      http_reply(200, R"({"ticket":")" + kTicket + R"("})"));
  auto client = signin::signin_http_client();
  auto ticket = signin::mint_ticket(client, kesta::build::kWebOrigin, "access-token");
  ASSERT_TRUE(ticket);
  EXPECT_EQ(*ticket, kTicket);
}

TEST(Requests, BodyLimitCountsFromTheStartOfTheRead) {
  // Headers at once, the body 10 s later. Read 4 s after the headers came, the body
  // is in within 8 s of the read, though 10 s after the request began.
  test_origin::Origin origin;
  ASSERT_TRUE(origin.start(kHttpsPort));
  origin.route("/late", [](const test_origin::Request&) {
    test_origin::Response response;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = R"({"late":true})";
    response.body_delay = 10s;
    return response;
  });
  auto client = signin::signin_http_client();
  // send() has to return once the headers are in; the body is still 10 s away.
  auto reply = client.send({"POST", std::string(kesta::build::kWebOrigin) + "/late", {}, "{}"});
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->status(), 200);
  EXPECT_EQ(reply->header("content-type"), "application/json");
  // The read starts at about 4 s and the body comes at about 10 s, a wait of 6 s, within the limit
  // of 8 s. A limit counted from the request would run out at 8 s and fail the read.
  std::this_thread::sleep_for(4s);
  auto value = signin::read_json_reply(*reply);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->dump(), R"({"late":true})");
}

}  // namespace
