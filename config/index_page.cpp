#include "config/index_page.h"

namespace kesta {
namespace {

// A placeholder only: no script, no style, nothing else to fetch.
constexpr char kIndexPage[] =
    "<!DOCTYPE html>\n"
    "<!-- Never shown: the window goes straight to the remote panel. -->\n"
    "<html><body></body></html>\n";

}  // namespace

std::string_view index_page() { return {kIndexPage, sizeof kIndexPage - 1}; }

}  // namespace kesta
