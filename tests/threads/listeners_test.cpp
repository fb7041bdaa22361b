// Event listeners belong to the page that registered them. The real program, with a probe
// preloaded that writes down every script it has the engine evaluate and the address the
// web view shows at that moment: a page listens, the window goes to another page (of the
// same site, or of another site), events are sent, and no delivery carrying them is ever
// run for the new document. Each case also shows the probe seeing the deliveries that are
// asked for, so an empty record means nothing was sent, not that nothing was seen.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/origin/test_origin.h"
#include "tests/support/child_process.h"
#include "tests/support/percent_encode.h"

namespace {

using nlohmann::json;
using test_support::percent_encode;

const std::string kOwn = "https://app.kesta.example";
const std::string kForeign = "https://foreign.example";

struct World {
  test_origin::Origin origin;
  std::mutex mutex;
  std::vector<json> reports;
  std::atomic<bool> proceed{false};

  World() {
    origin.route("/threads/report", [this](const test_origin::Request& request) {
      auto value = json::parse(request.body, nullptr, false);
      if (!value.is_discarded()) {
        std::lock_guard lock(mutex);
        reports.push_back(std::move(value));
      }
      return test_origin::Response{200, {{"Content-Type", "text/plain"}}, "ok"};
    });
    origin.route("/threads/proceed", [this](const test_origin::Request&) {
      return test_origin::Response{
          200, {{"Content-Type", "text/plain"}, {"Cache-Control", "no-store"}}, proceed ? "go" : "wait"};
    });
  }

  std::optional<json> wait_tag(const std::string& tag, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard lock(mutex);
        for (const auto& r : reports) {
          if (r.value("tag", "") == tag) return r;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }
};

// One delivery the probe saw: the address shown when it ran, and the script.
struct Evaluated {
  std::string uri;
  std::string script;
};

std::vector<Evaluated> read_probe(const std::filesystem::path& log) {
  std::vector<Evaluated> all;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    auto value = json::parse(line, nullptr, false);
    if (value.is_discarded()) continue;
    all.push_back({value.value("uri", ""), value.value("script", "")});
  }
  return all;
}

class Listeners : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world.origin.start(443)) << "stand-in origin";
    dir = std::filesystem::temp_directory_path() / ("threads-listeners-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    log = dir / "evaluated.jsonl";
  }
  void TearDown() override {
    program.reset();
    std::filesystem::remove_all(dir);
  }

  void start(const std::string& url) {
    program = std::make_unique<test_support::ChildProcess>(
        std::vector<std::string>{KESTA_PROGRAM, url},
        test_support::ChildOptions{.env = test_support::environment_with(
                                       {{"LD_PRELOAD", EVALUATE_PROBE}, {"THREADS_EVALUATE_LOG", log.string()}})});
    ASSERT_TRUE(program->started());
  }

  static std::string listener_url(const std::string& next, const json& emitter) {
    return kOwn + "/threads/listener.html#" + percent_encode(json{{"next", next}, {"emitter", emitter}}.dump());
  }

  // Deliveries run while the web view showed an address starting with `prefix`.
  std::vector<Evaluated> evaluated_at(const std::string& prefix) {
    std::vector<Evaluated> found;
    for (auto& e : read_probe(log)) {
      if (e.uri.starts_with(prefix)) found.push_back(std::move(e));
    }
    return found;
  }

  World world;
  std::filesystem::path dir, log;
  std::unique_ptr<test_support::ChildProcess> program;
};

bool carries(const Evaluated& e, const std::string& text) { return e.script.find(text) != std::string::npos; }

TEST_F(Listeners, ANewPageOfTheSameSiteGetsNoneOfTheEarlierPagesEvents) {
  const std::string quiet = kOwn + "/threads/quiet.html?emit=1";
  start(listener_url(quiet, nullptr));
  auto listener = world.wait_tag("listener");
  ASSERT_TRUE(listener);
  ASSERT_FALSE(listener->contains("failure")) << listener->dump();
  EXPECT_EQ((*listener)["got"], json::array({"SEEN-BY-LISTENER"}));
  auto quiet_report = world.wait_tag("quiet");
  ASSERT_TRUE(quiet_report);
  // The new page's own sends were accepted: the events went out, to nobody.
  for (const auto& r : (*quiet_report)["results"]) EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();

  // The probe saw the delivery the listening page asked for...
  bool seen = false;
  for (const auto& e : evaluated_at(kOwn + "/threads/listener.html")) seen = seen || carries(e, "SEEN-BY-LISTENER");
  EXPECT_TRUE(seen) << "the probe saw no delivery at all";
  // ...and nothing ran in the new page: neither the note nor the download's progress.
  for (const auto& e : evaluated_at(quiet)) {
    EXPECT_FALSE(carries(e, "SECRET-FOR-NOBODY")) << e.script;
    EXPECT_FALSE(carries(e, "kesta://update-progress")) << e.script;
    EXPECT_FALSE(carries(e, "threads:note")) << e.script;
  }
}

TEST_F(Listeners, APageOfAnotherSiteGetsNoneOfTheEarlierPagesEvents) {
  const std::string foreign = kForeign + "/threads/quiet.html?emit=0";
  start(listener_url(foreign, kOwn + "/threads/emitter.html"));
  auto listener = world.wait_tag("listener");
  ASSERT_TRUE(listener);
  ASSERT_FALSE(listener->contains("failure")) << listener->dump();
  auto arrived = world.wait_tag("quiet");
  ASSERT_TRUE(arrived);
  EXPECT_EQ((*arrived)["host"], "foreign.example");
  // The main window shows the other site now; the further window sends its events.
  world.proceed = true;
  auto emitter = world.wait_tag("emitter");
  ASSERT_TRUE(emitter);
  ASSERT_FALSE(emitter->contains("failure")) << emitter->dump();
  for (const auto& r : (*emitter)["results"]) EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
  // The emitter listened itself, and got its note.
  EXPECT_EQ((*emitter)["got"], json::array({"SECRET-CROSS-SITE"}));

  bool seen_in_emitter = false;
  for (const auto& e : evaluated_at(kOwn + "/threads/emitter.html")) {
    seen_in_emitter = seen_in_emitter || carries(e, "SECRET-CROSS-SITE");
  }
  EXPECT_TRUE(seen_in_emitter) << "the probe saw no delivery at all";
  for (const auto& e : evaluated_at(kForeign)) {
    EXPECT_FALSE(carries(e, "SECRET-CROSS-SITE")) << e.script;
    EXPECT_FALSE(carries(e, "kesta://update-progress")) << e.script;
    EXPECT_FALSE(carries(e, "threads:note")) << e.script;
  }
}

}  // namespace
