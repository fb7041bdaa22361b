#include "config/default_icon.h"

#include "config/default_icon_data.h"

namespace kesta {

platform::webview::Icon default_window_icon() {
  return {icon_data::kWidth, icon_data::kHeight,
          std::vector<std::uint8_t>(icon_data::kRgba, icon_data::kRgba + icon_data::kSize)};
}

}  // namespace kesta
