// The desktop entry that installs with the program: named after the application id, and
// pointing at the icon and window class of that same id, so the desktop ties the running
// window to its entry and icon.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "config/app_context.h"
#include "config/build_settings.h"

namespace kesta {
namespace {

TEST(DesktopEntry, NamedAndKeyedByTheApplicationId) {
  const std::string path = KESTA_TEST_DESKTOP_ENTRY;
  EXPECT_TRUE(path.ends_with("/" + std::string(build::kIdentifier) + ".desktop")) << path;
  std::ifstream file(path);
  ASSERT_TRUE(file) << path;
  std::string line;
  std::getline(file, line);
  EXPECT_EQ(line, "[Desktop Entry]");
  std::map<std::string, std::string> keys;
  while (std::getline(file, line)) {
    const auto eq = line.find('=');
    ASSERT_NE(eq, std::string::npos) << line;
    EXPECT_TRUE(keys.emplace(line.substr(0, eq), line.substr(eq + 1)).second) << "repeated " << line;
  }
  EXPECT_EQ(keys["Type"], "Application");
  EXPECT_EQ(keys["Name"], kProductName);
  EXPECT_EQ(keys["Comment"], kDescription);
  EXPECT_EQ(keys["Exec"], "kesta-vantrel");
  EXPECT_EQ(keys["Icon"], build::kIdentifier);
  EXPECT_EQ(keys["StartupWMClass"], build::kIdentifier);
}

}  // namespace
}  // namespace kesta
