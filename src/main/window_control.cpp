/*
 * Carries out a page's request on its own window. The page command reads the arguments and passes
 * them to the overload that compares the operation's name and calls the window. Success is
 * answered with a JSON null, failure with an error text. Where an operation takes several steps,
 * one step decides the answer and the results of the others are dropped.
 */
#include "src/main/window_control.h"

#include <algorithm>

#include "platform/webview/arguments.h"

namespace kesta {
namespace {

using Answer = std::expected<nlohmann::json, std::string>;

Answer answer_of(const std::expected<void, std::string>& done) {
  if (!done) return std::unexpected(done.error());
  return nullptr;
}

}  // namespace

// Needs low <= high, as std::clamp does. With a range of 320 to 7680, a value of 100 gives 320,
// 1e300 gives 7680 and 900.7 gives 900, the fraction being cut off.
int clamp_size(std::optional<double> value, int fallback, int low, int high) {
  if (!value) return std::clamp(fallback, low, high);
  // In double first: an infinite or huge value must not overflow the conversion.
  return static_cast<int>(std::clamp(*value, static_cast<double>(low), static_cast<double>(high)));
}

Answer kesta_window_ctl(const platform::webview::Window& window, std::string_view op, std::optional<double> width,
                        std::optional<double> height) {
  if (op == "size") {
    // A fullscreen or maximized window would not take the new size: leave both first,
    // whether or not the window is in either state.
    (void)window.set_fullscreen(false);
    (void)window.unmaximize();
    // Width and height fall back separately: a call with only a width of 1000 asks for 1000 by
    // 800.
    auto resized = window.set_inner_size({clamp_size(width, 1280, 320, 7680), clamp_size(height, 800, 240, 4320)});
    if (!resized) return std::unexpected(resized.error());
    (void)window.center();
    return nullptr;
  }
  if (op == "close") return answer_of(window.close());
  if (op == "front") {
    (void)window.show();
    // Focus comes after show, since a hidden window cannot take it, and its result is the answer.
    return answer_of(window.focus());
  }
  if (op == "framed") return answer_of(window.set_decorations(true));
  if (op == "frameless") return answer_of(window.set_decorations(false));
  if (op == "maximize") return answer_of(window.maximize());
  if (op == "fullscreen") return answer_of(window.set_fullscreen(true));
  return std::unexpected(std::string(kUnknownWindowOp));
}

platform::webview::Answer kesta_window_ctl(platform::webview::Invocation& call) {
  namespace wv = platform::webview;
  auto op = wv::read_text(call, "op");
  if (!op) return std::unexpected(op.error());
  auto width = wv::read_optional_double(call, "width");
  if (!width) return std::unexpected(width.error());
  auto height = wv::read_optional_double(call, "height");
  if (!height) return std::unexpected(height.error());
  return kesta_window_ctl(call.window, *op, *width, *height);
}

}  // namespace kesta
