// A page call as the framework hands it to the application, and the one answer it takes.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/webview/app_handle.h"
#include "platform/webview/window.h"

namespace platform::webview {

inline constexpr std::string_view kNoAnswerError = "the command ended without an answer";

// Takes exactly one answer, from any thread; later answers are ignored. A call whose last
// responder goes away unanswered is rejected with kNoAnswerError, so a page never waits
// for ever.
class Responder {
 public:
  // Receives the answer once: ok with a JSON value, or not ok with the error text.
  using Deliver = std::function<void(bool ok, nlohmann::json value)>;

  explicit Responder(Deliver deliver);

  bool resolve(nlohmann::json value) const;
  bool reject(std::string_view message) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The call carried raw bytes instead of named arguments.
struct RawBody {
  std::vector<std::uint8_t> bytes;
};

struct Invocation {
  std::string command;
  std::variant<nlohmann::json, RawBody> arguments;  // a JSON object of named arguments
  Window window;                                    // the calling window
  AppHandle app;
  Responder responder;
};

// What a command handler answers: a JSON value, or the error text the page sees.
using Answer = std::expected<nlohmann::json, std::string>;

// A handler that reads its arguments from the call and answers it.
using CommandHandler = Answer (*)(Invocation& call);

// An operation's outcome as an answer: its value as JSON (null when it has none), or its
// error text.
template <typename T>
Answer to_answer(const std::expected<T, std::string>& outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  if constexpr (std::is_void_v<T>) return nullptr;
  else return nlohmann::json(*outcome);
}

// Gives the call its answer: resolved with the value, or rejected with the error text.
void respond(Invocation& call, const Answer& answer);

// Called on the event-loop thread for every call that passed the permission check. True
// when the handler took the call (it has answered or will answer); false when it does not
// know the command, and the framework answers "Command <name> not found".
using InvokeHandler = std::function<bool(Invocation&)>;

std::string not_found_text(std::string_view command);

}  // namespace platform::webview
