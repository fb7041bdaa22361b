#include "src/signin/signin_commands.h"

#include <utility>

#include "config/build_settings.h"
#include "platform/url/url.h"
#include "platform/webview/arguments.h"
#include "signin/src/forget.h"
#include "signin/src/last_signed_out_seen.h"
#include "signin/src/mint_adopt.h"
#include "signin/src/secret_entry.h"
#include "signin/src/signin_context.h"
#include "signin/src/signin_dir.h"
#include "signin/src/signin_log.h"
#include "signin/src/signout_stamp.h"
#include "src/signin/blocking_job.h"
#include "src/signin/own_page.h"
#include "src/signin/shared_signin_switch.h"
#include "src/signin/signin_settings.h"

namespace kesta {
namespace {

namespace wv = platform::webview;
using Job = std::expected<bool, std::string> (*)(const signin::SigninSettings& settings, const std::string& dir,
                                                 std::string_view text);

// Mint and share: the argument first (so an argument error comes from any window),
// then the window check, the switch, and the job on the blocking pool.
wv::Answer write_record(wv::Invocation& call, std::string_view argument, Job job) {
  auto text = wv::read_text(call, argument);
  if (!text) return std::unexpected(text.error());
  if (!is_own_page(call.window)) return std::unexpected(std::string(kNotOwnPageWord));
  if (!shared_signin_enabled()) return false;
  auto outcome = await_blocking(
      [dir = signin::signin_dir(), text = std::move(*text), job] { return job(build_signin_settings(), dir, text); });
  if (!outcome) return std::unexpected(std::string(kWorkerWord));
  return wv::to_answer(*outcome);
}

}  // namespace

wv::Answer kesta_signin_state(wv::Invocation& call) {
  if (!is_own_page(call.window)) return std::unexpected(std::string(kNotOwnPageWord));
  bool signed_in = false;
  if (shared_signin_enabled()) {
    const signin::SigninContext context = signin::new_signin_context(build_signin_settings());
    auto record = signin::read_shared_record(context);
    signed_in = record && record->has_value();
  }
  return nlohmann::json{{"signed_in", signed_in}};
}

wv::Answer kesta_signin_mint(wv::Invocation& call) { return write_record(call, "access", signin::mint_blocking); }

wv::Answer kesta_signin_share(wv::Invocation& call) { return write_record(call, "ticket", signin::adopt_blocking); }

wv::Answer kesta_signin_forget(wv::Invocation&) { return wv::to_answer(run_forget_job()); }

wv::Answer kesta_signin_forget_here(wv::Invocation& call) {
  if (!is_own_page(call.window)) return std::unexpected(std::string(kNotOwnPageWord));
  auto removed = run_forget_job();
  if (!removed) return std::unexpected(removed.error());
  // The stamp our own sign-out just wrote counts as acted on, so the watch leaves it.
  (void)signin::last_signed_out_seen::swap(signin::read_signed_out_at(signin::signin_dir()));
  signin::log_signin_line("forget: this app clears its cookies now");
  (void)call.window.clear_browsing_data();
  if (auto panel = platform::url::parse(build::kPanelAddress)) (void)call.window.navigate(panel->href());
  return *removed;
}

std::expected<bool, std::string> run_forget_job() {
  if (!shared_signin_enabled()) return false;
  auto outcome =
      await_blocking([dir = signin::signin_dir()] { return signin::forget_blocking(build_signin_settings(), dir); });
  if (!outcome) return std::unexpected(std::string(kWorkerWord));
  return *outcome;
}

}  // namespace kesta
