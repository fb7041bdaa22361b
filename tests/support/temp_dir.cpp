#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <cstdlib>

namespace test_support {

TempDir::TempDir(std::string_view tag, const std::filesystem::path& parent) {
  std::filesystem::path under = parent;
  if (under.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    under = tmp && *tmp ? tmp : "/tmp";
  }
  std::error_code ignored;
  std::filesystem::create_directories(under, ignored);
  std::string pattern = (under / (std::string(tag) + "-XXXXXX")).string();
  // A test that cannot make its own folder cannot run honestly anywhere else.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace test_support
