// The pixels of desktop-icons/32x32.png, decoded by a build step into the generated
// default_icon_data.cpp: 8-bit RGBA, not premultiplied, rows top first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kesta::icon_data {

extern const std::uint32_t kWidth;
extern const std::uint32_t kHeight;
extern const std::size_t kSize;
extern const std::uint8_t kRgba[];

}  // namespace kesta::icon_data
