// Where the sign-in directory of this user lies. Computed anew at every call from
// KESTA_SIGNIN_DIR, XDG_RUNTIME_DIR, TMPDIR and HOME; nothing is created here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace signin {

std::string signin_dir();

// The directory's name for a HOME of these bytes (none when HOME is unset or not
// UTF-8): "kesta-signin-" and the low 32 bits of the 64-bit FNV-1a hash, in hex.
std::string signin_dir_name(const char* home);
std::uint32_t home_hash(std::string_view bytes);

}  // namespace signin
