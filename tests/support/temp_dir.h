// A fresh folder of the test's own, removed with everything in it when the value goes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

class TempDir {
 public:
  // Made under `parent` (by default $TMPDIR, or /tmp) as "<tag>-XXXXXX"; `parent` is made
  // if need be. With a tag and parent of that kind the path holds no quote or blank, so
  // tests may hand it to a shell line as it is.
  explicit TempDir(std::string_view tag = "test", const std::filesystem::path& parent = {});
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
