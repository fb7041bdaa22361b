#include "src/main/dispatch.h"

#include <memory>
#include <string_view>

#include "platform/runtime/worker_pool.h"
#include "platform/webview/arguments.h"
#include "src/main/app_copy.h"
#include "src/main/further_window.h"
#include "src/main/gates.h"
#include "src/main/installer_update.h"
#include "src/main/speech.h"
#include "src/main/window_control.h"
#include "src/signin/signin_commands.h"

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

// Every argument is read before the first step, so that an argument error is answered
// even for one that the chosen operation does not use.
void run_window_ctl(wv::Invocation& call) {
  auto op = read_text(call, "op");
  if (!op) return call.responder.reject(op.error()), void();
  auto width = read_optional_double(call, "width");
  if (!width) return call.responder.reject(width.error()), void();
  auto height = read_optional_double(call, "height");
  if (!height) return call.responder.reject(height.error()), void();
  answer(call, kesta_window_ctl(call.window, *op, *width, *height));
}

void run_open_window(wv::Invocation& call) {
  auto url = read_text(call, "url");
  if (!url) return call.responder.reject(url.error()), void();
  auto width = read_optional_double(call, "width");
  if (!width) return call.responder.reject(width.error()), void();
  auto height = read_optional_double(call, "height");
  if (!height) return call.responder.reject(height.error()), void();
  auto label = read_optional_text(call, "label");
  if (!label) return call.responder.reject(label.error()), void();
  auto title = read_optional_text(call, "title");
  if (!title) return call.responder.reject(title.error()), void();
  answer(call, kesta_open_window(call.app, *url, *width, *height, *label, *title));
}

void run_open_app_window(wv::Invocation& call) {
  auto url = read_text(call, "url");
  if (!url) return call.responder.reject(url.error()), void();
  answer(call, kesta_open_app_window(*url));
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
  if (name == "kesta_open_app_window") return run_open_app_window(call), true;
  if (name == "kesta_window_ctl") return start_task(std::move(call), run_window_ctl), true;
  if (name == "kesta_open_window") return start_task(std::move(call), run_open_window), true;
  if (name == "kesta_update_begin") return answer_update_begin(call), true;
  if (name == "kesta_update_chunk") return answer_update_chunk(call), true;
  if (name == "kesta_update_install") return answer_update_install(call), true;
  if (name == "kesta_signin_state") return answer_signin_state(call), true;
  if (name == "kesta_signin_mint") return start_task(std::move(call), run_signin_mint), true;
  if (name == "kesta_signin_share") return start_task(std::move(call), run_signin_share), true;
  if (name == "kesta_signin_forget") return start_task(std::move(call), run_signin_forget), true;
  if (name == "kesta_signin_forget_here") return start_task(std::move(call), run_signin_forget_here), true;
  // The update, window-control, further-window and sign-in commands join here as they
  // are built; until then their names get the framework's not-found answer.
  return false;
}

}  // namespace kesta
