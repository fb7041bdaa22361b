// The three update commands as pages reach them: the real program in the sandbox, a page of
// the web origin calling them through the page object and listening to the progress event,
// a recording stand-in as the installer (a script the page downloads) and as xdg-open (on
// the program's PATH). The program is the publisher's build: the same sources with a test
// key as the build's signing key; the shipped program, which has none, refuses to start any
// installer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "config/build_settings.h"
#include "tests/pagecalls/harness.h"
#include "tests/update/support.h"

namespace {

using namespace update_test;
using nlohmann::json;

const KeyPair kPublisher{"ed25519", UPDATE_PUBLISHER_KEY, {}};
constexpr const char* kPage = "https://app.kesta.example/update/run.html";

json call(const std::string& cmd, json args = json::object()) { return {{"cmd", cmd}, {"args", args}}; }
json ok(json value) { return {{"ok", true}, {"value", value}}; }
json error(const std::string& text) { return {{"ok", false}, {"error", text}}; }
json progress(std::uint64_t received, std::uint64_t total, int percent) {
  return {{"received", received}, {"total", total}, {"percent", percent}};
}

std::atomic<int> proceed_phase{0};

// The program with its own TMPDIR and a PATH that starts with the stand-ins' folder.
class Program : public test_support::ChildProcess {
 public:
  Program(const std::string& executable, const std::string& url, const fs::path& tmpdir, const fs::path& bin)
      : ChildProcess({executable, url},
                     {.env = test_support::environment_with(
                          {{"TMPDIR", tmpdir.string()}, {"PATH", bin.string() + ":" + std::getenv("PATH")}}),
                      .grace = std::chrono::seconds(5)}) {}
  // When it was seen to end, in milliseconds since the epoch.
  std::int64_t ended_ms() const {
    return ended_at() ? std::chrono::duration_cast<std::chrono::milliseconds>(ended_at()->time_since_epoch()).count()
                      : 0;
  }
};

class UpdatePageCalls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pagecalls_test::origins().web.route("/update/proceed", [](const test_origin::Request& request) {
      const int wanted = std::atoi(request.query.substr(request.query.find('=') + 1).c_str());
      return test_origin::Response{200, {{"Content-Type", "text/plain"}}, wanted <= proceed_phase ? "go" : "wait"};
    });
  }

  void SetUp() override {
    pagecalls_test::clear_reports();
    proceed_phase = 0;
    tmpdir_ = work_.path() / "tmp";
    bin_ = work_.path() / "bin";
    record_ = work_.path() / "record";
    fs::create_directories(tmpdir_);
    fs::create_directories(bin_);
    write_file(bin_ / "xdg-open", recording_script(record_), fs::perms(0755));
  }

  fs::path folder() const { return tmpdir_ / "kesta-update"; }

  std::unique_ptr<Program> start(const std::string& executable, const std::string& tag, const json& phases) {
    auto program = std::make_unique<Program>(
        executable, std::string(kPage) + "?tag=" + tag + "#" + pagecalls_test::percent_encode(phases.dump()), tmpdir_,
        bin_);
    EXPECT_TRUE(program->started());
    return program;
  }

  json phase(const std::string& tag, int number) {
    auto got = pagecalls_test::wait_report([&](const json& r) {
      return r.value("tag", "") == tag && (r.value("phase", -1) == number || r.contains("failure"));
    });
    if (!got) {
      ADD_FAILURE() << "no report of phase " << number;
      return json::object();
    }
    EXPECT_FALSE(got->contains("failure")) << got->dump();
    return *got;
  }

  // Every line the stand-ins recorded: start time, standard input, output, argv.
  std::vector<std::vector<std::string>> recorded() const {
    std::vector<std::vector<std::string>> lines;
    std::string text = read_file(record_);
    std::vector<std::string> fields;
    std::string field;
    for (char c : text) {
      if (c == '\t') {
        fields.push_back(std::exchange(field, {}));
      } else if (c == '\n') {
        fields.push_back(std::exchange(field, {}));
        lines.push_back(std::exchange(fields, {}));
      } else {
        field += c;
      }
    }
    return lines;
  }

  TempFolder work_;
  fs::path tmpdir_, bin_, record_;
};

std::string sig(const fs::path& folder, const std::string& content) {
  return base64(sign(folder, kPublisher, content));
}

// Base64 text of `content` in three pieces cut at 4-character boundaries, the second with
// a line break inside; and the bytes each piece carries.
std::vector<std::pair<std::string, std::size_t>> pieces(const std::string& content) {
  const std::size_t third = content.size() / 3 / 3 * 3;
  const std::string a = content.substr(0, third), b = content.substr(third, third), c = content.substr(2 * third);
  std::string middle = base64(b);
  middle.insert(middle.size() / 2, "\n");
  return {{base64(a), a.size()}, {middle, b.size()}, {base64(c), c.size()}};
}

TEST_F(UpdatePageCalls, DownloadVerifyStartAndEndWithZero) {
  struct Case {
    const char* name;
    std::string filename;
    bool runs_itself;  // else opened with xdg-open
  };
  const std::vector<Case> cases = {
      {"appimage", "my tool (2).AppImage", true},
      {"deb", "../../kesta_1.2.deb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(record_);
    const std::string cleaned = c.runs_itself ? "mytool2.AppImage" : "kesta_1.2.deb";
    const fs::path file = folder() / cleaned;
    const std::string content = recording_script(record_) + "# padding " + std::string(40, 'p') + "\n";
    const auto parts = pieces(content);
    json calls = json::array({call("kesta_update_begin", {{"filename", c.filename}, {"total", content.size()}})});
    for (const auto& [text, size] : parts) calls.push_back(call("kesta_update_chunk", {{"data", text}}));
    calls.push_back(call("kesta_update_install", {{"signature", sig(work_.path(), content)}}));
    auto program = start(UPDATE_SIGNED_PROGRAM, c.name, json::array({calls}));

    const json report = phase(c.name, 0);
    json expected_results = json::array({ok(file.string())});
    json expected_events = json::array();
    std::uint64_t received = 0;
    for (const auto& [text, size] : parts) {
      received += size;
      expected_results.push_back(ok(received));
      expected_events.push_back(
          progress(received, content.size(), static_cast<int>(std::lround(100.0 * received / content.size()))));
    }
    expected_results.push_back(ok(file.string()));
    EXPECT_EQ(report["results"], expected_results);
    EXPECT_EQ(report["events"], expected_events);
    // Members in the order received, total, percent, as the page reads them.
    ASSERT_FALSE(expected_events.empty());
    const json& last = expected_events.back();
    EXPECT_EQ(report["event_texts"].back(), "{\"received\":" + last["received"].dump() + ",\"total\":" +
                                                last["total"].dump() + ",\"percent\":" + last["percent"].dump() + "}");
    EXPECT_EQ(read_file(file), content);

    ASSERT_TRUE(program->ended_within(std::chrono::seconds(10))) << "the program did not end";
    ASSERT_TRUE(program->wait_exit(std::chrono::milliseconds(0))) << "a signal ended it: " << *program->signalled();
    EXPECT_EQ(*program->wait_exit(std::chrono::milliseconds(0)), 0);

    const auto lines = recorded();
    ASSERT_EQ(lines.size(), 1u);
    const auto& line = lines[0];
    ASSERT_GE(line.size(), 4u);
    EXPECT_EQ(line[1], "/dev/null");
    EXPECT_EQ(line[2], "/dev/null");
    std::vector<std::string> argv(line.begin() + 3, line.end());
    if (c.runs_itself) {
      EXPECT_EQ(argv, std::vector<std::string>{file.string()});
      EXPECT_EQ(fs::status(file).permissions(), fs::perms(0755));
    } else {
      EXPECT_EQ(argv, (std::vector<std::string>{(bin_ / "xdg-open").string(), file.string()}));
    }
    // The program ends about 900 ms after the installer started, not at once.
    const std::int64_t after = program->ended_ms() - std::stoll(line[0]);
    EXPECT_GE(after, 850) << after;
    EXPECT_LE(after, 5000) << after;
  }
}

TEST_F(UpdatePageCalls, RefusalsAnswerTheirTextsAndStartNothing) {
  const std::string three = "ABC", fifteen = "fifteen bytes!!", windows = "MZ windows program";
  const std::string stranger_sig = [&] {
    const KeyPair stranger = make_key(work_.path(), "ed25519");
    return base64(sign(work_.path(), stranger, three));
  }();
  struct Step {
    json call;
    json answer;
  };
  const std::vector<Step> steps = {
      {call("kesta_update_chunk", {{"data", "QUJD"}}), error("no download in progress")},
      {call("kesta_update_install"), error("no download in progress")},
      {call("kesta_update_begin", {{"filename", "../../tool.sh"}}), error("unsupported installer kind")},
      {call("kesta_update_begin", {{"filename", "C:\\dir\\"}}), error("bad installer name")},
      {call("kesta_update_begin", {{"filename", ".exe"}}), error("unsupported installer kind")},
      {call("kesta_update_begin", {{"filename", "neg.deb"}, {"total", -1}}), nullptr},  // argument error
      {call("kesta_update_begin", {{"filename", "half.deb"}, {"total", 10.5}}), nullptr},
      {call("kesta_update_begin", {{"filename", "/etc/../../evil.deb"}, {"total", 3}}),
       ok((folder() / "evil.deb").string())},
      {call("kesta_update_chunk", {{"data", "QUJD-"}}), error("bad base64")},
      {call("kesta_update_install"), error("incomplete download")},
      {call("kesta_update_chunk", {{"data", "QUJD"}}), ok(3)},
      {call("kesta_update_install"), error("installer signature: missing")},
      {call("kesta_update_install", {{"signature", nullptr}}), error("installer signature: missing")},
      {call("kesta_update_install", {{"signature", "AAAA-"}}), error("installer signature: bad base64")},
      {call("kesta_update_install", {{"signature", stranger_sig}}), error("installer signature: not valid")},
      {call("kesta_update_install", {{"signature", sig(work_.path(), "ABD")}}),
       error("installer signature: not valid")},
      {call("kesta_update_install", {{"signature", ""}}), error("installer signature: not valid")},
      {call("kesta_update_begin", {{"filename", "size.deb"}, {"total", 10}}), ok((folder() / "size.deb").string())},
      {call("kesta_update_chunk", {{"data", base64(fifteen)}}), ok(15)},
      {call("kesta_update_install", {{"signature", sig(work_.path(), fifteen)}}), error("size mismatch")},
      // A second begin of an earlier name starts that file and the count afresh.
      {call("kesta_update_begin", {{"filename", "evil.deb"}}), ok((folder() / "evil.deb").string())},
      {call("kesta_update_chunk", {{"data", "QQ"}}), ok(1)},
      {call("kesta_update_chunk", {{"data", ""}}), ok(1)},
      {call("kesta_update_begin", {{"filename", "Setup.EXE"}}), ok((folder() / "Setup.EXE").string())},
      {call("kesta_update_chunk", {{"data", base64(windows)}}), ok(windows.size())},
      {call("kesta_update_install", {{"signature", sig(work_.path(), windows)}}),
       error("Failed to start installer: Permission denied (os error 13)")},
  };
  json calls = json::array();
  for (const Step& s : steps) calls.push_back(s.call);
  auto program = start(UPDATE_SIGNED_PROGRAM, "refusals", json::array({calls}));
  const json report = phase("refusals", 0);
  ASSERT_EQ(report["results"].size(), steps.size()) << report.dump();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].call.dump());
    const json& got = report["results"][i];
    if (steps[i].answer.is_null()) {
      EXPECT_EQ(got["ok"], false);
      EXPECT_TRUE(got["error"].get<std::string>().find("total") != std::string::npos) << got.dump();
    } else {
      EXPECT_EQ(got, steps[i].answer);
    }
  }
  // One event per written chunk, none for the refused one; without a total, -1.
  EXPECT_EQ(report["events"], json::array({progress(3, 3, 100), progress(15, 10, 100), progress(1, 0, -1),
                                           progress(1, 0, -1), progress(windows.size(), 0, -1)}));
  EXPECT_EQ(read_file(folder() / "evil.deb"), "A");
  EXPECT_FALSE(fs::exists(folder() / "neg.deb"));
  EXPECT_FALSE(fs::exists(folder() / "half.deb"));
  std::vector<fs::path> made;
  for (const auto& entry : fs::directory_iterator(tmpdir_)) made.push_back(entry.path());
  EXPECT_EQ(made, std::vector<fs::path>{folder()});
  EXPECT_TRUE(recorded().empty());
  EXPECT_FALSE(program->ended_within(std::chrono::milliseconds(1500))) << "the program ended";
}

TEST_F(UpdatePageCalls, AFileGoneBeforeTheLastChunkAndTheInstall) {
  const std::string content = "package";
  json first = json::array({call("kesta_update_begin", {{"filename", "gone.deb"}}),
                            call("kesta_update_chunk", {{"data", base64(content)}})});
  json second = json::array({call("kesta_update_chunk", {{"data", "QQ"}}),
                             call("kesta_update_install", {{"signature", sig(work_.path(), content)}})});
  auto program = start(UPDATE_SIGNED_PROGRAM, "gone", json::array({first, second}));
  const json one = phase("gone", 0);
  EXPECT_EQ(one["results"], json::array({ok((folder() / "gone.deb").string()), ok(content.size())}));
  fs::remove(folder() / "gone.deb");
  proceed_phase = 1;
  const json two = phase("gone", 1);
  // The chunk does not make the file again, and a failed chunk sends no event.
  EXPECT_EQ(two["results"],
            json::array({error("No such file or directory (os error 2)"), error("incomplete download")}));
  EXPECT_EQ(two["events"], json::array({progress(content.size(), 0, -1)}));
  EXPECT_FALSE(fs::exists(folder() / "gone.deb"));
  EXPECT_TRUE(recorded().empty());
  EXPECT_FALSE(program->ended_within(std::chrono::milliseconds(1500))) << "the program ended";
}

TEST_F(UpdatePageCalls, TheShippedBuildWithoutAKeyStartsNoInstaller) {
  if (!kesta::build::kInstallerSigningKey.empty()) GTEST_SKIP() << "this build has a signing key";
  const std::string content = recording_script(record_);
  json calls = json::array({call("kesta_update_begin", {{"filename", "tool.AppImage"}, {"total", content.size()}}),
                            call("kesta_update_chunk", {{"data", base64(content)}}),
                            call("kesta_update_install", {{"signature", sig(work_.path(), content)}})});
  auto program = start(UPDATE_RELEASE_PROGRAM, "nokey", json::array({calls}));
  const json report = phase("nokey", 0);
  EXPECT_EQ(report["results"], json::array({ok((folder() / "tool.AppImage").string()), ok(content.size()),
                                            error("installer signature: this build has no signing key")}));
  EXPECT_TRUE(recorded().empty());
  EXPECT_FALSE(program->ended_within(std::chrono::milliseconds(1500))) << "the program ended";
}

}  // namespace
