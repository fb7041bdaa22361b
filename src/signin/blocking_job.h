// Sign-in jobs on the process-wide blocking pool, awaited by the task that started them:
// lock waits, requests and secret-store work stay off the event loop and the worker pool.
#pragma once

#include <future>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/runtime/blocking_pool.h"

namespace kesta {

// Created on first use, for the life of the process.
platform::runtime::BlockingPool& signin_blocking_pool();

// Runs `job` on the blocking pool and waits for its result; none when the job never ran
// or did not finish (its handle broke).
template <typename F>
auto await_blocking(F job) -> std::optional<std::invoke_result_t<F&>> {
  auto handle = signin_blocking_pool().spawn_blocking(std::move(job));
  try {
    return handle.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

}  // namespace kesta
