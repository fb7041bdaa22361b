/*
 * Carries one answer from a command back to its caller: copies of a Responder share one State,
 * whose flag lets just the first answer reach the delivery function.
 */
#include "platform/webview/invoke.h"

#include <atomic>

namespace platform::webview {

struct Responder::State {
  Deliver deliver;
  std::atomic<bool> answered{false};

  bool answer(bool ok, nlohmann::json value) {
    // The atomic exchange picks one winner when two threads answer together.
    if (answered.exchange(true)) return false;
    if (deliver) deliver(ok, std::move(value));
    return true;
  }
  // Runs when the last responder copy goes; after an earlier answer it does nothing.
  ~State() { answer(false, std::string(kNoAnswerError)); }
};

Responder::Responder(Deliver deliver) : state_(std::make_shared<State>()) { state_->deliver = std::move(deliver); }

bool Responder::resolve(nlohmann::json value) const { return state_->answer(true, std::move(value)); }

bool Responder::reject(std::string_view message) const { return state_->answer(false, std::string(message)); }

bool Responder::answered() const { return state_->answered.load(); }

void respond(Invocation& call, const Answer& answer) {
  if (answer) call.responder.resolve(*answer);
  else call.responder.reject(answer.error());
}

std::string not_found_text(std::string_view command) {
  std::string text = "Command ";
  text += command;
  text += " not found";
  return text;
}

}  // namespace platform::webview
