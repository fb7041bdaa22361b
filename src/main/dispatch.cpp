#include "src/main/dispatch.h"

#include <memory>
#include <string_view>

#include "platform/runtime/worker_pool.h"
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

// In place: answered before the dispatcher returns, on the event loop. As a task: on the
// worker pool, for commands that wait (on the event loop, or on a job of the blocking
// pool).
enum class Runs { InPlace, AsTask };

struct Command {
  std::string_view name;
  wv::CommandHandler handler;
  Runs runs;
};

// Every page command of the shell. Each handler reads its own arguments, in the file of
// its group.
constexpr Command kCommands[] = {
    {"tts_available", tts_available, Runs::InPlace},
    {"tts_speak", tts_speak, Runs::InPlace},
    {"tts_stop", tts_stop, Runs::InPlace},
    {"kesta_gate_open", kesta_gate_open, Runs::InPlace},
    {"kesta_gate_show", kesta_gate_show, Runs::InPlace},
    {"kesta_app_ready", kesta_app_ready, Runs::InPlace},
    {"kesta_open_app_window", kesta_open_app_window, Runs::InPlace},
    {"kesta_window_ctl", kesta_window_ctl, Runs::AsTask},
    {"kesta_open_window", kesta_open_window, Runs::AsTask},
    {"kesta_update_begin", kesta_update_begin, Runs::InPlace},
    {"kesta_update_chunk", kesta_update_chunk, Runs::InPlace},
    {"kesta_update_install", kesta_update_install, Runs::InPlace},
    {"kesta_signin_state", kesta_signin_state, Runs::InPlace},
    {"kesta_signin_mint", kesta_signin_mint, Runs::AsTask},
    {"kesta_signin_share", kesta_signin_share, Runs::AsTask},
    {"kesta_signin_forget", kesta_signin_forget, Runs::AsTask},
    {"kesta_signin_forget_here", kesta_signin_forget_here, Runs::AsTask},
};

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
  // Exact names only: no prefix, trimming or case folding.
  for (const Command& command : kCommands) {
    if (command.name != call.command) continue;
    if (command.runs == Runs::InPlace) {
      wv::respond(call, command.handler(call));
    } else {
      start_task(std::move(call),
                 [handler = command.handler](wv::Invocation& owned) { wv::respond(owned, handler(owned)); });
    }
    return true;
  }
  return false;
}

}  // namespace kesta
