// The embedded page script is the speech bridge followed by the launcher guard, byte for
// byte, with the build's ecosystem domain in place of its one token.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "config/build_settings.h"
#include "page-scripts/page_script.h"

namespace {

std::string read_source(const char* name) {
  std::ifstream in(std::filesystem::path(PAGESCRIPT_SOURCES) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PageScriptEmbedded, BridgeThenGuardByteForByte) {
  const std::string token = "@KESTA_ECOSYSTEM_DOMAIN@";
  std::string bridge = read_source("tts_bridge.js");
  const std::string guard = read_source("launcher_guard.js");
  ASSERT_FALSE(bridge.empty());
  ASSERT_FALSE(guard.empty());
  const auto at = bridge.find(token);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(bridge.find(token, at + 1), std::string::npos);
  EXPECT_EQ(guard.find(token), std::string::npos);
  bridge.replace(at, token.size(), kesta::build::kEcosystemDomain);
  EXPECT_EQ(kesta::page_script(), bridge + guard);
}

}  // namespace
