// Helpers of the installer-update tests: files, base64, and signatures made with the
// openssl command-line tool, as a publisher would make them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace update_test {

namespace fs = std::filesystem;

using TempFolder = test_support::TempDir;

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& content, fs::perms perms = fs::perms(0644));
std::string base64(const std::string& bytes);

using test_support::run_to_end;

// A key pair made now: "ed25519", "rsa" or "ec" (P-256). Private and public PEM files.
struct KeyPair {
  std::string kind;
  fs::path private_pem;
  fs::path public_pem;
};
KeyPair make_key(const fs::path& folder, const std::string& kind);

// A detached signature over `content` with the private key (SHA-256 for RSA and EC keys,
// the bytes themselves for Ed25519), as raw bytes. The publisher key of the build folder
// is {"ed25519", its private file, {}}.
std::string sign(const fs::path& folder, const KeyPair& key, const std::string& content);

// A shell script that appends one line to `record`: its start time in milliseconds since
// the epoch, what its standard input and output are, then its arguments, tab-separated.
std::string recording_script(const fs::path& record);

}  // namespace update_test
