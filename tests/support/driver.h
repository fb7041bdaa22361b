// The native half of the driver pages: a page opened with "?tag=T" reports to
// "<prefix>/report" and keeps asking "<prefix>/next?tag=T" for the next batch of page
// calls the test has queued for T, then reports that batch's answers under its step.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/origin/test_origin.h"

namespace test_support {

class Driver {
 public:
  static constexpr std::chrono::milliseconds kWait{30000};

  // Serves "<prefix>/next" and "<prefix>/report" on `origin` (before it starts).
  void serve_on(test_origin::Origin& origin, std::string_view prefix);

  // Forgets every queued batch and every report.
  void clear();
  // Queues `batch` (an object with at least "step") for the page of `tag`.
  void queue(std::string_view tag, nlohmann::json batch);
  // A step name not used before ("s1", "s2", ...).
  std::string fresh_step();

  // The `nth` report of `tag` and `step` ("loaded", or a queued batch's step), once it
  // has arrived within `timeout`.
  std::optional<nlohmann::json> wait_step(std::string_view tag, std::string_view step, int nth = 1,
                                          std::chrono::milliseconds timeout = kWait);
  int count_steps(std::string_view tag, std::string_view step);

  // Queues `batch` and answers its "results" ([{"ok", "value" | "error"}]) once
  // reported; none when the page never reported.
  std::optional<nlohmann::json> run(std::string_view tag, nlohmann::json batch,
                                    std::chrono::milliseconds timeout = kWait);

 private:
  test_origin::Response next(const test_origin::Request& request);
  test_origin::Response report(const test_origin::Request& request);
  std::vector<nlohmann::json> steps(std::string_view tag, std::string_view step);

  std::mutex mutex_;
  std::map<std::string, std::deque<nlohmann::json>> batches_;  // by tag
  std::vector<nlohmann::json> received_;
  int next_step_ = 1;
};

// The value of `key` in a query string, as written; empty when it is not there.
std::string query_value(std::string_view query, std::string_view key);

}  // namespace test_support
