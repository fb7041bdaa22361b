#include "signin/src/signin_dir.h"

#include <cstdio>
#include <cstdlib>

#include "platform/base/text.h"

namespace signin {
namespace {

const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace

// The low halves of the 64-bit FNV-1a basis and prime. Every shell of the ecosystem
// computes the name this way; the 32-bit FNV-1a would give another directory.
std::uint32_t home_hash(std::string_view bytes) {
  std::uint32_t hash = 0x84222325u;
  for (unsigned char b : bytes) {
    hash ^= b;
    hash *= 0x1b3u;
  }
  return hash;
}

std::string signin_dir_name(const char* home) {
  std::string_view bytes;
  if (home != nullptr && platform::base::is_valid_utf8(home)) bytes = home;
  char name[32];
  std::snprintf(name, sizeof name, "kesta-signin-%08x", static_cast<unsigned>(home_hash(bytes)));
  return name;
}

std::string signin_dir() {
  if (const char* chosen = non_empty_env("KESTA_SIGNIN_DIR")) return chosen;
  std::string base;
  if (const char* runtime = non_empty_env("XDG_RUNTIME_DIR")) {
    base = runtime;
  } else if (const char* tmp = non_empty_env("TMPDIR")) {
    // An empty TMPDIR would make the directory relative to the working directory,
    // which differs between shells: take it as unset.
    base = tmp;
  } else {
    base = "/tmp";
  }
  if (!base.ends_with('/')) base += '/';
  return base + signin_dir_name(std::getenv("HOME"));
}

}  // namespace signin
