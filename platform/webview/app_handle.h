// The application as commands and the set-up hook see it: its context, its windows, its
// managed state and the exit request. A small copyable value, usable from any thread.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>

#include "platform/context/context.h"
#include "platform/webview/window.h"

namespace platform::webview {

inline constexpr std::string_view kLabelTakenError = "a window with this label already exists";
inline constexpr std::string_view kEmptyLabelError = "a window label must not be empty";

namespace detail {
struct Core;
}

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::Core> core) : core_(std::move(core)) {}

  const AppContext& context() const;

  std::optional<Window> window(std::string_view label) const;
  std::expected<Window, std::string> build_window(WindowAttributes attributes) const;

  // Keeps one value per type for the life of the process. False when the type has one.
  template <typename T>
  bool manage(T value) const {
    return put_state(typeid(T), std::make_shared<T>(std::move(value)));
  }
  // The value of this type, or none.
  template <typename T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(get_state(typeid(T)));
  }

  // Ends the event loop; the program then exits with `code` after the exit clean-up.
  void request_exit(int code) const;

 private:
  bool put_state(std::type_index type, std::shared_ptr<void> value) const;
  std::shared_ptr<void> get_state(std::type_index type) const;

  std::shared_ptr<detail::Core> core_;
};

}  // namespace platform::webview
