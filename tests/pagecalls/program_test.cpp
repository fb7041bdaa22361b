// The real program in the sandbox, called from real pages: which windows and pages may
// call, how names, arguments and the own-page gates are answered, events, frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/build_settings.h"
#include "platform/acl/builtin_commands.h"
#include "tests/pagecalls/harness.h"

namespace pagecalls_test {
namespace {

using nlohmann::json;

const std::string kWeb = "https://app.kesta.example";

// The two texts belong to two stages. A name that the page's grants do not cover is refused; a
// name that gets past them but that nothing handles is not found. So zuvo_devtools is "not found"
// on the web origin and "not allowed" on the foreign host, while kesta_app is refused even on the
// web origin.
std::string refused(const std::string& command) { return "Command " + command + " not allowed by ACL"; }
std::string not_found(const std::string& command) { return "Command " + command + " not found"; }

// The main window opened on the web origin, then sent on to `url` by the page itself.
std::string via_web_origin(const std::string& url) { return kWeb + "/pagecalls/go.html#" + percent_encode(url); }

// One call and its expected outcome. The member order matters, because the tables below fill it by
// position; `direct` comes last with a default so that ordinary rows can leave it out.
struct Expect {
  std::string cmd;
  json args;  // null: no arguments given
  bool ok;
  json value;             // the answer, or the error text
  json direct = nullptr;  // set: sent past the page object (see run.html)
};

// One page to open and the calls it makes. The name is also the report's tag, and reports are
// cleared once per test rather than once per page, so names must differ within a table, or the
// wait would return an earlier page's report.
struct PageCase {
  std::string name;
  std::string base;  // where the runner page is served
  bool navigate;     // reached by the main page's own navigation, not as the start address
  std::vector<Expect> calls;
};

// The origins start once, before the first test of the suite, and stay up for the rest; the report
// list is emptied before each test so that a tag reused by another test cannot match an old
// report.
class Program : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { origins(); }
  void SetUp() override { clear_reports(); }

  // Runs the calls on the page and checks every answer in order.
  void check_page(const PageCase& c) {
    json calls = json::array();
    for (const auto& e : c.calls) {
      json call{{"cmd", e.cmd}};
      // Null arguments leave the key out of the runner's entry altogether, which is a different
      // case from sending an empty object or a JSON null.
      if (!e.args.is_null()) call["args"] = e.args;
      if (!e.direct.is_null()) call["direct"] = e.direct;
      calls.push_back(call);
    }
    const std::string url = run_url(c.base, c.name, calls);
    // The child belongs to this function: it is ended and reaped on return, also when an ASSERT
    // below returns early, so the next page gets a fresh program.
    auto program = start_program(c.navigate ? via_web_origin(url) : url);
    auto report = wait_tag(c.name);
    ASSERT_TRUE(report) << c.name << ": no report from the page";
    EXPECT_EQ((*report)["api"], "object") << c.name;
    const json& results = (*report)["results"];
    // Answers are matched to calls by position, so the counts must agree before the loop indexes
    // into the results.
    ASSERT_EQ(results.size(), c.calls.size()) << c.name;
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
      const auto& e = c.calls[i];
      const json& got = results[i];
      EXPECT_EQ(got["ok"], e.ok) << c.name << " " << e.cmd << ": " << got.dump();
      // A successful entry carries its answer under "value" and a failed one its text under
      // "error"; the expected outcome chooses which is compared, and the same `value` member holds
      // either.
      EXPECT_EQ(e.ok ? got["value"] : got["error"], e.value) << c.name << " " << e.cmd << ": " << got.dump();
    }
    // Correct answers are not enough: a program that ended after giving its last one fails here.
    EXPECT_TRUE(program->running()) << c.name;
  }
};

TEST_F(Program, PagesOfAdmittedAndRefusedOrigins) {
  const std::string other_port = kWeb + ":" + std::to_string(kSecondPort);
  const std::string not_own = "ready: not the application's own page";
  const std::string gate = "gate: not the application's own page";
  // Calls that are malformed or oversized besides: a refused page learns only that it is
  // refused, as long as a name can be read; a name too long to read is no name.
  const json oversized = {{"bigArgs", (64 << 20) + 16}};
  // Percent-decoded, this header is {"a": and stops there, so it is valid UTF-8 but incomplete
  // JSON. The next one decodes to a complete object whose string holds the single byte FF, which
  // cannot occur in UTF-8.
  const json not_json = {{"headers", {{"X-Page-Call-Args", "%7B%22a%22%3A"}}}};
  const json not_utf8 = {{"headers", {{"X-Page-Call-Args", "%7B%22a%22%3A%22%FF%22%7D"}}}};
  // Each header is well formed by itself, one an empty object and the other valid base64, so
  // having both is the only thing wrong with the call.
  const json both_headers = {{"headers", {{"X-Page-Call-Args", "%7B%7D"}, {"X-Page-Call-Raw", "AAAA"}}}};
  // Three characters, where padded base64 comes in groups of four.
  const json bad_base64 = {{"headers", {{"X-Page-Call-Raw", "abc"}}}};
  // The name ends in the byte FF. The call still has a readable name, so it is answered with a
  // refusal that shows the byte as U+FFFD, the replacement character, written below as its three
  // UTF-8 bytes. An empty or overlong name gets a "malformed page call" text instead, because
  // there is no name to refuse.
  const json name_not_utf8 = {{"path", "kesta_app_ready%FF"}, {"headers", {{"X-Page-Call-Args", "%7B%7D"}}}};
  const json no_name = {{"path", ""}, {"headers", {{"X-Page-Call-Args", "%7B%7D"}}}};
  const json name_too_long = {{"path", std::string(257, 'a')}, {"headers", {{"X-Page-Call-Args", "%7B%7D"}}}};
  const std::string replaced_name = "kesta_app_ready\xEF\xBF\xBD";  // the byte as the answer's JSON gives it
  // The same malformed calls appear under refused and admitted origins to pin the order of the
  // checks. An oversized call to application.read_name from plain HTTP gets the refusal, while
  // from the web origin it gets "page call too large"; the grant is therefore decided before size
  // and arguments are judged.
  const std::vector<PageCase> cases = {
      {"web-origin",
       kWeb,
       false,
       {{"kesta_app_ready", nullptr, true, nullptr},
        {"kesta_gate_show", nullptr, true, nullptr},
        {"kesta_gate_open", nullptr, true, nullptr},
        {"application.read_name", nullptr, true, "Kesta-vantrel"},
        {"application.read_version", nullptr, true, "1.0.0"},
        {"application.read_identifier", nullptr, true, std::string(kesta::build::kIdentifier)},
        {"zuvo_devtools", nullptr, false, not_found("zuvo_devtools")},
        {"zuvo_private_window", nullptr, false, not_found("zuvo_private_window")},
        {"kesta_update_chunk", json{{"data", "QUJD"}}, false, "no download in progress"},
        {"kesta_app_readY", nullptr, false, refused("kesta_app_readY")},
        {"Kesta_app_ready", nullptr, false, refused("Kesta_app_ready")},
        {"kesta_app_ready ", nullptr, false, refused("kesta_app_ready ")},
        {"kesta_app", nullptr, false, refused("kesta_app")},
        {"windows.close", nullptr, false, refused("windows.close")},
        {"menus.new_menu", nullptr, false, "menus.new_menu: not supported by this shell"},
        {"trays.open", nullptr, false, "trays.open: not supported by this shell"},
        {"images.read_size", nullptr, false, "images.read_size: not supported by this shell"},
        {"handles.drop_handle", nullptr, false, "handles.drop_handle: not supported by this shell"}}},
      // The remote patterns name no port, so they admit only the default one.
      {"other-port",
       other_port,
       false,
       {{"kesta_gate_show", nullptr, false, refused("kesta_gate_show")},
        {"application.read_name", nullptr, false, refused("application.read_name")}}},
      {"deep-subdomain",
       "https://deep.sub.kesta.example",
       true,
       {{"application.read_name", nullptr, true, "Kesta-vantrel"},
        {"kesta_app_ready", nullptr, false, not_own},
        {"kesta_gate_open", nullptr, false, gate},
        {"kesta_gate_show", nullptr, false, gate}}},
      {"sibling-site",
       "https://kesta-sibling.example",
       true,
       {{"application.read_name", nullptr, true, "Kesta-vantrel"}, {"kesta_app_ready", nullptr, false, not_own}}},
      {"ecosystem-domain",
       "https://kesta.example",
       true,
       {{"application.read_name", nullptr, false, refused("application.read_name")},
        {"kesta_app_ready", nullptr, false, refused("kesta_app_ready")},
        {"tts_available", nullptr, false, refused("tts_available")}}},
      {"plain-http",
       "http://app.kesta.example",
       true,
       {{"kesta_app_ready", nullptr, false, refused("kesta_app_ready")},
        {"application.read_name", nullptr, false, refused("application.read_name")},
        {"application.read_name", nullptr, false, refused("application.read_name"), oversized},
        {"kesta_app_ready", nullptr, false, refused("kesta_app_ready"), not_json}}},
      {"foreign-host",
       "https://foreign.example",
       true,
       {{"kesta_app_ready", nullptr, false, refused("kesta_app_ready")},
        {"zuvo_devtools", nullptr, false, refused("zuvo_devtools")},
        {"application.read_name", nullptr, false, refused("application.read_name"), oversized},
        {"kesta_app_ready", nullptr, false, refused("kesta_app_ready"), not_json},
        {"tts_speak", nullptr, false, refused("tts_speak"), not_utf8},
        {"tts_speak", nullptr, false, refused("tts_speak"), both_headers},
        {"tts_speak", nullptr, false, refused("tts_speak"), bad_base64},
        {"kesta_app_ready", nullptr, false, refused(replaced_name), name_not_utf8},
        {"", nullptr, false, "malformed page call: no command name", no_name},
        {"", nullptr, false, "malformed page call: command name too long", name_too_long}}},
      // The same calls from an admitted page meet the cap and the argument rules.
      {"admitted-malformed",
       kWeb,
       false,
       {{"application.read_name", nullptr, false, "page call too large", oversized},
        {"kesta_app_ready", nullptr, false, "malformed page call: arguments are not JSON", not_json},
        {"kesta_app_ready", nullptr, false, refused(replaced_name), name_not_utf8}}},
  };
  // A fatal assertion inside check_page returns from that helper only, so the loop goes on and the
  // remaining pages are still checked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    check_page(c);
  }
}

// Takes the names from the program's own table of built-in commands instead of a copied list,
// calls each default-open one from a single page with an empty object, and sorts the answers into
// unsupported groups and answered commands.
TEST_F(Program, EveryGrantedBuiltInCommandIsAnswered) {
  json calls = json::array();
  std::vector<std::string> names;
  for (const auto& b : platform::acl::kBuiltinCommands) {
    if (!b.opened_by_default) continue;
    names.push_back(std::string(b.group) + "." + std::string(b.command));
    calls.push_back(json{{"cmd", names.back()}, {"args", json::object()}});
  }
  // Pins the size of the default-open set: a command added to it or taken out of it fails here,
  // before the program is started, and the number has to be changed deliberately.
  ASSERT_EQ(names.size(), 92u);
  auto program = start_program(run_url(kWeb, "builtins", calls));
  // One page reports the answers to all 92 calls together, so the wait is twice the default of 30
  // seconds.
  auto report = wait_tag("builtins", std::chrono::seconds(60));
  ASSERT_TRUE(report);
  const json& results = (*report)["results"];
  ASSERT_EQ(results.size(), names.size());
  // The trailing dot makes each entry match a whole group name: "menus." matches menus.new_menu
  // but would not match a group that merely begins with the same letters.
  const std::vector<std::string> unsupported = {"images.", "menus.", "trays.", "handles."};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const json& got = results[i];
    SCOPED_TRACE(name + ": " + got.dump());
    bool expect_unsupported = false;
    for (const auto& g : unsupported) expect_unsupported |= name.starts_with(g);
    if (expect_unsupported) {
      EXPECT_EQ(got["error"], name + ": not supported by this shell");
      continue;
    }
    // Answered by the framework: a value, or an error that is neither a refusal nor a
    // not-found (commands that need arguments refuse the empty object).
    if (!got["ok"].get<bool>()) {
      const std::string error = got["error"];
      EXPECT_NE(error, refused(name));
      EXPECT_NE(error, not_found(name));
      // A success passes with whatever value it has. An error has to be about an argument, which
      // shows that the call got past the grant and the lookup and reached the command's own
      // argument reading.
      EXPECT_NE(error.find("argument "), std::string::npos);
    }
  }
}

// Frames have no page object; a hostile frame calls the scheme itself. Its answer is
// decided by its own origin as the engine reports it.
TEST_F(Program, FramesOtherThanTheTopPageOfTheirOriginAreRefused) {
  struct FrameCase {
    std::string tag;
    std::string frame_base;  // "" : the top page's own origin
    std::string sandbox;     // the iframe's sandbox attribute, or none
    int status;
    json body;
  };
  // The sandboxed frame is served from the web origin like the control, but "allow-scripts"
  // without "allow-same-origin" gives it an opaque origin, so it no longer counts as its top
  // page's origin and is refused.
  const std::vector<FrameCase> cases = {
      {"foreign-frame", "https://foreign.example", "", 400, refused("application.read_name")},
      {"admitted-host-frame", "https://deep.sub.kesta.example", "", 400, refused("application.read_name")},
      {"sandboxed-frame", "", "allow-scripts", 400, refused("application.read_name")},
      // Control: a same-origin frame speaks for its own top page.
      {"same-origin-frame", "", "", 200, "Kesta-vantrel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    // Done for each frame here because this test does not go through check_page and starts a new
    // program each time round.
    clear_reports();
    // The report address is encoded once as a parameter of the frame's address, and the whole
    // frame address is encoded again as the `src` parameter of the top page. Without the outer
    // encoding, the frame's own "&tag=" and "&report=" would be read as parameters of frame.html.
    const std::string frame = (c.frame_base.empty() ? kWeb : c.frame_base) +
                              "/pagecalls/direct.html?cmd=application.read_name&tag=" + c.tag +
                              "&report=" + percent_encode(kWeb + "/pagecalls/report");
    std::string top = kWeb + "/pagecalls/frame.html?src=" + percent_encode(frame);
    if (!c.sandbox.empty()) top += "&sandbox=" + c.sandbox;
    auto program = start_program(top);
    auto report = wait_tag(c.tag);
    ASSERT_TRUE(report);
    // The frame sees no page object, not even in the same-origin case that is answered with 200;
    // the call goes straight to the scheme.
    EXPECT_EQ((*report)["api"], "undefined");
    const json& outcome = (*report)["outcome"];
    ASSERT_TRUE(outcome.contains("status")) << outcome.dump();
    EXPECT_EQ(outcome["status"], c.status);
    // The body is JSON text, so a plain string arrives in quotes and has to be parsed before it is
    // compared.
    EXPECT_EQ(json::parse(outcome["body"].get<std::string>()), c.body);
  }
}

// The argument kinds through real calls of the speech commands, with a stand-in speech
// tool on PATH so that an accepted call is answered by the command itself.
TEST_F(Program, ArgumentKindsOfTheSpeechCommands) {
  const std::string dir = "/tmp/pagecalls-bin";
  ASSERT_EQ(std::system(("mkdir -p " + dir + " && printf '#!/bin/sh\nexit 0\n' > " + dir + "/spd-say && chmod +x " +
                         dir + "/spd-say")
                            .c_str()),
            0);
  // Copied into a string before setenv, because changing the variable may invalidate the pointer
  // that getenv returned; the fallback covers an unset PATH.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (dir + ":" + old_path).c_str(), 1);

  auto arg_error = [](const std::string& arg, const std::string& reason) {
    return "argument " + arg + " of command tts_speak refused: " + reason;
  };
  // An absent key and an explicit null get this same text for `text`, which is required; for the
  // optional `lang` and `rate`, null is accepted.
  const std::string missing = "the key is missing";
  const std::string not_string = "the value has the wrong type: expected a string";
  const std::string not_number = "the value has the wrong type: expected a number";
  // Holds the whole runner entry, since the rows differ in how they carry arguments: `args` as a
  // value, `argsText` as literal JSON text, or `raw` as a body.
  struct ArgCase {
    std::string what;
    json call;  // one runner entry
    bool ok;
    json value;
  };
  // The rate rows go past the number ranges on purpose: 1e39 is beyond a single-precision float
  // (about 3.4e38) and 1e400 beyond a double (about 1.8e308), and both are accepted. Only the type
  // is refused, so the string "1" fails where the number 1 passes. tts_stop accepts a wrongly
  // typed `text` and a raw body because it reads neither.
  const std::vector<ArgCase> cases = {
      {"text absent", {{"cmd", "tts_speak"}, {"args", json::object()}}, false, arg_error("text", missing)},
      {"text null", {{"cmd", "tts_speak"}, {"args", {{"text", nullptr}}}}, false, arg_error("text", missing)},
      {"text number", {{"cmd", "tts_speak"}, {"args", {{"text", 5}}}}, false, arg_error("text", not_string)},
      {"text empty", {{"cmd", "tts_speak"}, {"args", {{"text", ""}}}}, true, nullptr},
      {"text given", {{"cmd", "tts_speak"}, {"args", {{"text", "hello"}}}}, true, nullptr},
      {"lang null", {{"cmd", "tts_speak"}, {"args", {{"text", "hi"}, {"lang", nullptr}}}}, true, nullptr},
      {"lang empty", {{"cmd", "tts_speak"}, {"args", {{"text", "hi"}, {"lang", ""}}}}, true, nullptr},
      {"lang number",
       {{"cmd", "tts_speak"}, {"args", {{"text", "hi"}, {"lang", 5}}}},
       false,
       arg_error("lang", not_string)},
      {"rate 1", {{"cmd", "tts_speak"}, {"args", {{"text", "hi"}, {"rate", 1}}}}, true, nullptr},
      {"rate -5", {{"cmd", "tts_speak"}, {"args", {{"text", "hi"}, {"rate", -5}}}}, true, nullptr},
      {"rate 10.5", {{"cmd", "tts_speak"}, {"args", {{"text", "hi"}, {"rate", 10.5}}}}, true, nullptr},
      {"rate -1", {{"cmd", "tts_speak"}, {"args", {{"text", "hi"}, {"rate", -1}}}}, true, nullptr},
      {"rate 10", {{"cmd", "tts_speak"}, {"args", {{"text", "hi"}, {"rate", 10}}}}, true, nullptr},
      {"text holding a number", {{"cmd", "tts_speak"}, {"args", {{"text", "10"}}}}, true, nullptr},
      {"rate written 10.0", {{"cmd", "tts_speak"}, {"argsText", R"({"text":"hi","rate":10.0})"}}, true, nullptr},
      {"rate written 1e3", {{"cmd", "tts_speak"}, {"argsText", R"({"text":"hi","rate":1e3})"}}, true, nullptr},
      {"rate beyond single", {{"cmd", "tts_speak"}, {"argsText", R"({"text":"hi","rate":-1e39})"}}, true, nullptr},
      {"rate beyond double", {{"cmd", "tts_speak"}, {"argsText", R"({"text":"hi","rate":1e400})"}}, true, nullptr},
      {"rate below double", {{"cmd", "tts_speak"}, {"argsText", R"({"text":"hi","rate":-1e400})"}}, true, nullptr},
      {"rate null", {{"cmd", "tts_speak"}, {"args", {{"text", "hi"}, {"rate", nullptr}}}}, true, nullptr},
      {"rate string",
       {{"cmd", "tts_speak"}, {"args", {{"text", "hi"}, {"rate", "1"}}}},
       false,
       arg_error("rate", not_number)},
      {"rate string -1",
       {{"cmd", "tts_speak"}, {"args", {{"text", "hi"}, {"rate", "-1"}}}},
       false,
       arg_error("rate", not_number)},
      {"rate true",
       {{"cmd", "tts_speak"}, {"args", {{"text", "hi"}, {"rate", true}}}},
       false,
       arg_error("rate", not_number)},
      {"raw body",
       {{"cmd", "tts_speak"}, {"raw", "hello"}},
       false,
       arg_error("text", "the call carries a raw body instead of named arguments")},
      {"no arguments ignored", {{"cmd", "tts_stop"}, {"args", {{"text", 5}}}}, true, nullptr},
      {"raw body ignored", {{"cmd", "tts_stop"}, {"raw", "bytes"}}, true, nullptr},
      {"available", {{"cmd", "tts_available"}}, true, true},
  };
  json calls = json::array();
  for (const auto& c : cases) calls.push_back(c.call);
  auto program = start_program(run_url(kWeb, "arguments", calls));
  auto report = wait_tag("arguments");
  // Restored before the first assertion that can return early, so a missing report does not leave
  // the changed PATH to later tests in this process.
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(report);
  const json& results = (*report)["results"];
  ASSERT_EQ(results.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what + ": " + results[i].dump());
    EXPECT_EQ(results[i]["ok"], cases[i].ok);
    EXPECT_EQ(cases[i].ok ? results[i]["value"] : results[i]["error"], cases[i].value);
  }
}

// The page subscribes, sends and records by itself, then reports the events it got and the errors
// of the sends that were refused.
TEST_F(Program, EventsArriveInOrderWithTheirPayloads) {
  auto program = start_program(kWeb + "/pagecalls/events.html");
  auto report = wait_tag("events");
  ASSERT_TRUE(report);
  ASSERT_FALSE(report->contains("failure")) << report->dump();
  json expected = json::array();
  for (int i = 1; i <= 20; ++i) expected.push_back({{"event", "pagecalls:tick"}, {"payload", i}});
  expected.push_back(
      {{"event", "pagecalls:tick"}, {"payload", {{"deep", {1, "two", nullptr}}, {"text", "\u00e9\u2028"}}}});
  expected.push_back({{"event", "pagecalls:other"}, {"payload", "to-main"}});
  // Neither the send to another window nor the one after unsubscribing arrives.
  EXPECT_EQ((*report)["got"], json::parse(expected.dump()));
  const json& errors = (*report)["errors"];
  ASSERT_EQ(errors.size(), 5u);
  for (const auto& e : errors) {
    EXPECT_EQ(e,
              "argument event of command events.send refused: invalid event name: use 1 to 256 letters, "
              "digits and the characters - / : _");
  }
}

// First checks that the program survived the page's thousand calls and still answers an ordinary
// one, then checks the recorded answer of each kind of malformed call.
TEST_F(Program, HostileCallsLeaveTheProgramAnswering) {
  auto program = start_program(kWeb + "/pagecalls/hostile.html");
  auto report = wait_tag("hostile", std::chrono::seconds(240));
  ASSERT_TRUE(report);
  EXPECT_EQ((*report)["sent"], 1000);
  // An ordinary call made after the others must still succeed, which a running process alone would
  // not prove.
  EXPECT_EQ((*report)["after"], json({{"ok", true}, {"value", "Kesta-vantrel"}}));
  EXPECT_TRUE(program->running());
  EXPECT_TRUE((*report)["failed"].empty()) << (*report)["failed"].dump();

  const std::string malformed = "malformed page call: ";
  // Status 0 is what fetch reports for an opaque response, whose body a page cannot read; that row
  // therefore has a null body and only its status is compared.
  struct Kind {
    std::string kind;
    int status;
    json body;  // null: not read (opaque)
  };
  // Some odd-looking calls are accepted: a Blob or File body alone does not spoil a call, and GET
  // works. In the nul-command row the zero byte is appended as a character, because a C string
  // literal would end there and the expected name would lose its last letter.
  const std::vector<Kind> kinds = {
      {"no-cors", 0, nullptr},
      {"bad-percent", 400, malformed + "arguments are not JSON"},
      {"invalid-utf8", 400, malformed + "arguments are not UTF-8"},
      {"not-json", 400, malformed + "arguments are not JSON"},
      {"deep-brackets", 400, malformed + "arguments nested too deeply"},
      {"deep-objects", 400, malformed + "arguments nested too deeply"},
      {"not-object", 400, malformed + "arguments must be an object"},
      {"both-headers", 400, malformed + "expected one argument header"},
      {"no-header", 400, malformed + "expected one argument header"},
      {"blob-body", 200, "Kesta-vantrel"},
      {"file-body", 200, "Kesta-vantrel"},
      {"bad-base64", 400, malformed + "raw body is not base64"},
      {"raw-as-args", 400,
       "argument text of command tts_speak refused: the call carries a raw body instead of named arguments"},
      {"no-command", 400, malformed + "no command name"},
      {"long-command", 400, malformed + "command name too long"},
      {"bad-command-utf8", 400, refused("\xEF\xBF\xBD\xEF\xBF\xBD")},  // named as the answer's JSON gives it
      {"nul-command", 400, refused(std::string("application.read_name") + '\0' + "x")},
      {"get-method", 200, "Kesta-vantrel"},
      {"wrong-types", 400,
       "argument event of command events.send refused: the value has the wrong type: expected a string"},
      {"lone-surrogate", 400, malformed + "arguments are not JSON"},
      {"oversized", 400, "page call too large"},
  };
  const json& first = (*report)["first"];
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    ASSERT_TRUE(first.contains(k.kind));
    const json& got = first[k.kind];
    ASSERT_TRUE(got.contains("status")) << got.dump();
    EXPECT_EQ(got["status"], k.status) << got.dump();
    if (!k.body.is_null()) {
      // Parsed without exceptions, so a body that is not JSON becomes a discarded value, compares
      // unequal and fails this row alone instead of throwing out of the test.
      EXPECT_EQ(json::parse(got["body"].get<std::string>(), nullptr, false), k.body) << got.dump();
    }
  }
}

// A body is read only when the page object sent it: no other body of any kind is touched
// (the engine would end the whole program reading a Blob, File or FormData one), not even
// with every string a page can catch while the page object calls; and only once the call
// was admitted, so that a refused page gets its refusal whatever it sends.
TEST_F(Program, BodiesThatThePageObjectDidNotSendAreNeverRead) {
  const std::string key_refused = "malformed page call: the body key is not the page object's";
  const std::string one_header = "malformed page call: expected one argument header";
  // These kinds differ in the body they send or in the key, yet one answer is expected for all of
  // them, so the answer must not depend on what the body is.
  const std::vector<std::string> keyed_kinds = {"blob",   "file",     "formdata", "arraybuffer", "urlsearchparams",
                                                "string", "empty-key"};
  struct Origin {
    std::string name;
    std::string page;
    bool admitted;
  };
  // Both pages run the same script; only the origin differs. The refused one is reached by
  // navigation from the web origin, as in the page table above.
  const std::vector<Origin> origins_ = {
      {"admitted", kWeb + "/pagecalls/bodies.html", true},
      {"refused", via_web_origin("https://kesta.example/pagecalls/bodies.html"), false},
  };
  for (const auto& o : origins_) {
    SCOPED_TRACE(o.name);
    // Both pages report under the tag "bodies", so without this the second wait would return the
    // first page's report at once.
    clear_reports();
    auto program = start_program(o.page);
    auto report = wait_tag("bodies", std::chrono::seconds(240));
    ASSERT_TRUE(report);
    const json& first = (*report)["first"];
    // A fatal assertion in here leaves only the lambda, so the other kinds are still checked.
    auto expect_answer = [&](const std::string& kind, const std::string& text) {
      SCOPED_TRACE(kind);
      ASSERT_TRUE(first.contains(kind));
      const json& got = first[kind];
      ASSERT_TRUE(got.contains("status")) << got.dump();
      EXPECT_EQ(got["status"], 400) << got.dump();
      EXPECT_EQ(json::parse(got["body"].get<std::string>(), nullptr, false), text) << got.dump();
    };
    const std::string refusal = refused("application.read_name");
    for (const auto& kind : keyed_kinds) expect_answer(kind, o.admitted ? key_refused : refusal);
    // One call has no argument header and the other has one too many; both break the rule of
    // exactly one, so they share a text.
    expect_answer("blob-no-header", o.admitted ? one_header : refusal);
    expect_answer("blob-key-and-args", o.admitted ? one_header : refusal);
    // The engine itself refuses to send a stream body to the scheme.
    EXPECT_TRUE(first["stream"].contains("fetch_error")) << first["stream"].dump();

    // The page must have caught at least one string; with none, the check of the tried keys below
    // would prove nothing.
    EXPECT_GT((*report)["caught"].get<int>(), 0);
    const json& tried = (*report)["tried"];
    // `tried` is keyed by the answer received, so a single key means that every string tried got
    // the same answer. The key is the status, a space and the JSON body, quotes included, as in
    // 400 "Command application.read_name not allowed by ACL".
    ASSERT_EQ(tried.size(), 1u) << tried.dump();
    EXPECT_EQ(tried.begin().key(), "400 " + json(o.admitted ? key_refused : refusal).dump());

    if (o.admitted) {
      // The page object's own call still succeeds while the page is watching it, so the key check
      // does not get in the way of real calls.
      EXPECT_EQ((*report)["watched"], json({{"ok", true}, {"value", "Kesta-vantrel"}}));
      EXPECT_EQ((*report)["oversized"], json({{"ok", false}, {"error", "page call too large"}}));
      EXPECT_EQ((*report)["after"], json({{"ok", true}, {"value", "Kesta-vantrel"}}));
    } else {
      // The refused page does not learn about the size limit: its oversized call gets the same
      // refusal as its ordinary one.
      EXPECT_EQ((*report)["oversized"], json({{"ok", false}, {"error", refusal}}));
      EXPECT_EQ((*report)["after"], json({{"ok", false}, {"error", refusal}}));
    }
    EXPECT_TRUE(program->running());
  }
}

}  // namespace
}  // namespace pagecalls_test
