#include "tests/support/driver.h"

#include <thread>

namespace test_support {
namespace {

// Made for each answer: the origin's thread may still answer while the process exits and its
// static objects are destroyed.
test_origin::Headers json_headers() { return {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}; }

}  // namespace

std::string query_value(std::string_view query, std::string_view key) {
  const std::string wanted = std::string(key) + "=";
  std::size_t at = 0;
  while (at <= query.size()) {
    std::size_t end = query.find('&', at);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(at, end - at);
    if (pair.starts_with(wanted)) return std::string(pair.substr(wanted.size()));
    at = end + 1;
  }
  return {};
}

void Driver::serve_on(test_origin::Origin& origin, std::string_view prefix) {
  origin.route(std::string(prefix) + "/next", [this](const test_origin::Request& r) { return next(r); });
  origin.route(std::string(prefix) + "/report", [this](const test_origin::Request& r) { return report(r); });
}

test_origin::Response Driver::next(const test_origin::Request& request) {
  std::lock_guard lock(mutex_);
  auto& queued = batches_[query_value(request.query, "tag")];
  if (queued.empty()) return {200, json_headers(), "{}"};
  nlohmann::json batch = std::move(queued.front());
  queued.pop_front();
  return {200, json_headers(), batch.dump()};
}

test_origin::Response Driver::report(const test_origin::Request& request) {
  auto value = nlohmann::json::parse(request.body, nullptr, false);
  if (!value.is_discarded()) {
    std::lock_guard lock(mutex_);
    received_.push_back(std::move(value));
  }
  return {200, json_headers(), "{}"};
}

void Driver::clear() {
  std::lock_guard lock(mutex_);
  batches_.clear();
  received_.clear();
}

void Driver::queue(std::string_view tag, nlohmann::json batch) {
  std::lock_guard lock(mutex_);
  batches_[std::string(tag)].push_back(std::move(batch));
}

std::string Driver::fresh_step() {
  std::lock_guard lock(mutex_);
  return "s" + std::to_string(next_step_++);
}

std::vector<nlohmann::json> Driver::steps(std::string_view tag, std::string_view step) {
  std::lock_guard lock(mutex_);
  std::vector<nlohmann::json> found;
  for (const auto& r : received_) {
    if (r.value("tag", "") == tag && r.value("step", "") == step) found.push_back(r);
  }
  return found;
}

std::optional<nlohmann::json> Driver::wait_step(std::string_view tag, std::string_view step, int nth,
                                                std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto found = steps(tag, step);
    if (static_cast<int>(found.size()) >= nth) return found[nth - 1];
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int Driver::count_steps(std::string_view tag, std::string_view step) {
  return static_cast<int>(steps(tag, step).size());
}

std::optional<nlohmann::json> Driver::run(std::string_view tag, nlohmann::json batch,
                                          std::chrono::milliseconds timeout) {
  const std::string step = batch.value("step", "");
  queue(tag, std::move(batch));
  auto report = wait_step(tag, step, 1, timeout);
  if (!report) return std::nullopt;
  return (*report)["results"];
}

}  // namespace test_support
