/*
 * Exposes the embedded script bytes as a string view over static storage, without copying or
 * needing a terminator.
 */
#include "page-scripts/page_script.h"

#include <cstddef>

namespace kesta::detail {
extern const unsigned char kPageScript[];
extern const std::size_t kPageScriptSize;
}  // namespace kesta::detail

namespace kesta {

std::string_view page_script() { return {reinterpret_cast<const char*>(detail::kPageScript), detail::kPageScriptSize}; }

}  // namespace kesta
