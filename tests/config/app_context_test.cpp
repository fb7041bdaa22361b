/*
 * Checks the application context that build_app_context() returns: its version, names, default
 * icon and embedded index page. One context is built for the whole suite and the tests only read
 * it, so they can run in any order. Most values are compared with constants, but the icon is
 * compared with the PNG on disk, and the last test builds a second context under changed
 * environment variables and compares it with the shared one.
 */
#include "config/app_context.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <regex>
#include <string>

#include "config/build_settings.h"

namespace kesta {
namespace {

using platform::webview::AppContext;

class AppContextTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { context_ = new AppContext(build_app_context()); }
  static void TearDownTestSuite() { delete context_; }
  // Dereferences the shared pointer, so it may be called only between SetUpTestSuite and
  // TearDownTestSuite.
  static const AppContext& context() { return *context_; }

 private:
  static inline AppContext* context_ = nullptr;
};

TEST_F(AppContextTest, VersionIsOneTextReadAsOnePointZeroPointZero) {
  EXPECT_EQ(context().config.version, "1.0.0");
  // The numbers are checked apart from the text; "1.0.0" has no pre-release or build part, so both
  // of those strings are empty.
  const auto& v = context().package.version;
  EXPECT_EQ(v.major, 1u);
  EXPECT_EQ(v.minor, 0u);
  EXPECT_EQ(v.patch, 0u);
  EXPECT_EQ(v.pre, "");
  EXPECT_EQ(v.build, "");
  // The Debian package is versioned from the build; the two must not drift apart.
  EXPECT_EQ(context().config.version, KESTA_TEST_PACKAGE_VERSION);
}

TEST_F(AppContextTest, Names) {
  const auto& c = context();
  EXPECT_EQ(c.config.product_name, "Kesta-vantrel");
  EXPECT_EQ(c.package.name, c.config.product_name);
  EXPECT_EQ(c.package.package_name, "kesta_vantrel");
  EXPECT_EQ(c.package.authors, "Kesta");
  // The three escaped bytes are the UTF-8 form of an em dash, U+2014.
  EXPECT_EQ(c.package.description, "Kesta desktop standalone \xE2\x80\x94 vantrel");
  EXPECT_EQ(c.config.identifier, build::kIdentifier);
  EXPECT_TRUE(c.config.identifier.ends_with(".desktop.vantrel"));
  EXPECT_EQ(c.config.frontend_dist, "../dist-stub");
  EXPECT_TRUE(c.config.global_page_api);
  EXPECT_EQ(c.config.page_api_global, "__KESTA_SHELL__");
  const std::vector<std::string> icons = {"desktop-icons/32x32.png", "desktop-icons/128x128.png",
                                          "desktop-icons/128x128@2x.png", "desktop-icons/icon.png",
                                          "desktop-icons/icon.ico"};
  EXPECT_EQ(c.config.bundle_icons, icons);
}

// The embedded pixels are the committed file's, decoded here by an independent decoder.
TEST_F(AppContextTest, DefaultIconIsTheDecoded32PixelFile) {
  const auto& icon = context().default_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 * 32 pixels of 4 bytes make 4096. This must hold before the row comparison and the alpha
  // lookups below, which index up to the last byte.
  ASSERT_EQ(icon.rgba.size(), 4096u);

  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(KESTA_TEST_ICON_DIR "/32x32.png", &error);
  ASSERT_NE(pixbuf, nullptr) << (error ? error->message : "");
  ASSERT_EQ(gdk_pixbuf_get_width(pixbuf), 32);
  ASSERT_EQ(gdk_pixbuf_get_height(pixbuf), 32);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
  ASSERT_EQ(gdk_pixbuf_get_n_channels(pixbuf), 4);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  // Rows are compared one at a time because a pixbuf row may be padded beyond its 128 bytes (32
  // pixels of 4 bytes), while icon.rgba is packed: row 2 starts at 2 * stride there and at 256
  // here.
  for (int y = 0; y < 32; ++y) {
    ASSERT_TRUE(std::equal(pixels + y * stride, pixels + y * stride + 128, icon.rgba.begin() + y * 128)) << "row " << y;
  }
  g_object_unref(pixbuf);

  // Transparent rounded corners around an opaque picture.
  auto alpha = [&](int x, int y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
  // Corner (31, 31) reads index (31 * 32 + 31) * 4 + 3 = 4095, the last byte of the icon.
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(alpha(x, y), 0);
  EXPECT_EQ(alpha(16, 16), 255);
  EXPECT_EQ(alpha(16, 1), 255);
}

TEST_F(AppContextTest, IndexPageIsAnEmptyDocumentWithoutScript) {
  const auto& assets = context().assets;
  ASSERT_EQ(assets.size(), 1u);
  const auto found = assets.find("/index.html");
  ASSERT_NE(found, assets.end());
  EXPECT_EQ(found->second.mime_type, "text/html");
  const std::string page(found->second.bytes.begin(), found->second.bytes.end());
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n")) << page;
  // [^] matches any character including a newline, which a dot would not, so the comment may span
  // lines.
  EXPECT_TRUE(std::regex_search(page, std::regex("<!--[^]*never shown[^]*-->", std::regex::icase))) << page;
  // Everything outside the comment is exactly an html element holding an empty body.
  const std::string markup = std::regex_replace(page, std::regex("<!--[^]*?-->"), "");
  // regex_match has to cover the whole text, so anything left over before, between or after these
  // tags fails.
  EXPECT_TRUE(std::regex_match(markup, std::regex(R"(<!DOCTYPE html>\s*<html>\s*<body></body>\s*</html>\s*)")))
      << markup;
  // The lower-case copy finds tags in any letter case. It still holds the comment, so the banned
  // texts may not appear there either: " on", meant for handler attributes, also rules out a word
  // starting with "on" after a space.
  std::string lower(page);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* banned : {"<script", "<style", "<link", "<iframe", "<img", "javascript:", " on", "style="}) {
    EXPECT_EQ(lower.find(banned), std::string::npos) << banned;
  }
}

// Nothing in the context comes from the environment: a different locale, home and
// display give the same values.
TEST_F(AppContextTest, IdentityIgnoresTheEnvironment) {
  const char* names[] = {"LANG", "LC_ALL", "LANGUAGE", "HOME", "XDG_CONFIG_HOME"};
  for (const char* name : names) setenv(name, "fa_IR.UTF-8", 1);
  // Built between setting and unsetting, the only time the changed values are in force.
  const AppContext again = build_app_context();
  for (const char* name : names) unsetenv(name);
  EXPECT_EQ(again.config.product_name, context().config.product_name);
  EXPECT_EQ(again.config.identifier, context().config.identifier);
  EXPECT_EQ(again.config.version, context().config.version);
  EXPECT_EQ(again.package.description, context().package.description);
  EXPECT_EQ(again.default_icon.rgba, context().default_icon.rgba);
}

}  // namespace
}  // namespace kesta
