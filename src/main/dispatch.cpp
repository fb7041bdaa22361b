#include "src/main/dispatch.h"

#include <memory>
#include <string_view>

#include "platform/runtime/worker_pool.h"
#include "src/main/arguments.h"
#include "src/main/installer_update.h"
#include "src/main/own_page.h"
#include "src/main/speech.h"

namespace kesta {
namespace {

namespace wv = platform::webview;
using nlohmann::json;

template <typename T>
void answer(wv::Invocation& call, const std::expected<T, std::string>& result) {
  if (!result) {
    call.responder.reject(result.error());
    return;
  }
  if constexpr (std::is_void_v<T>) call.responder.resolve(nullptr);
  else call.responder.resolve(json(*result));
}

void run_tts_speak(wv::Invocation& call) {
  auto text = read_text(call, "text");
  if (!text) return call.responder.reject(text.error()), void();
  auto lang = read_optional_text(call, "lang");
  if (!lang) return call.responder.reject(lang.error()), void();
  auto rate = read_optional_single(call, "rate", 1.0f);
  if (!rate) return call.responder.reject(rate.error()), void();
  std::optional<std::string_view> lang_view;
  if (*lang) lang_view = **lang;
  answer(call, tts_speak(*text, lang_view, *rate));
}

platform::runtime::WorkerPool& worker_pool() {
  static platform::runtime::WorkerPool pool;
  return pool;
}

}  // namespace

void start_task(wv::Invocation call, std::function<void(wv::Invocation&)> work) {
  auto owned = std::make_shared<wv::Invocation>(std::move(call));
  wv::Responder responder = owned->responder;
  const bool started = worker_pool().submit([owned, work = std::move(work)] { work(*owned); });
  if (!started) responder.reject(kNoWorkerError);
}

bool dispatch_command(wv::Invocation& call) {
  const std::string_view name = call.command;
  // Exact names only: no prefix, trimming or case folding.
  if (name == "tts_available") return answer(call, tts_available()), true;
  if (name == "tts_speak") return run_tts_speak(call), true;
  if (name == "tts_stop") return answer(call, tts_stop()), true;
  if (name == "kesta_gate_open") return answer(call, kesta_gate_open(call.window)), true;
  if (name == "kesta_gate_show") return answer(call, kesta_gate_show(call.window)), true;
  if (name == "kesta_app_ready") return answer(call, kesta_app_ready(call.window)), true;
  if (name == "kesta_update_begin") return answer_update_begin(call), true;
  if (name == "kesta_update_chunk") return answer_update_chunk(call), true;
  if (name == "kesta_update_install") return answer_update_install(call), true;
  // The update, window-control, further-window and sign-in commands join here as they
  // are built; until then their names get the framework's not-found answer.
  return false;
}

}  // namespace kesta
