// The pure pieces of the window commands: label cleaning, titles, size bounds and the
// further windows' init script.
#include <gtest/gtest.h>

#include "config/build_settings.h"
#include "page-scripts/page_script.h"
#include "platform/url/url.h"
#include "src/main/further_window.h"
#include "src/main/own_address.h"
#include "src/main/script_literal.h"
#include "src/main/window_control.h"

namespace kesta {
namespace {

// Calls the helpers behind the window commands directly with fixed inputs and compares what they
// return. The label and size tests walk tables of cases, while the script and address tests derive
// their inputs from the configured panel address and so follow it when it changes. The tests share
// no state and can run in any order.
TEST(WindowUnits, CleanWindowLabel) {
  struct Case {
    std::optional<std::string> given;
    std::string cleaned;
  };
  const std::string sixty(60, 'q');
  // ASCII letters, digits, '-' and '_' survive; the default stands in when nothing is left. The
  // cut to 48 comes after cleaning: 'a', 47 dots, 'b' and 60 'c' give "ab" plus 46 'c'. The
  // embedded NUL needs the explicit length 5, or the string would end at "ma".
  const std::vector<Case> cases = {
      {std::nullopt, "kesta-game"},
      {"", "kesta-game"},
      {"!@# $%^ .,;", "kesta-game"},
      {"private-a b\tc!", "private-abc"},
      {"\u00E9t\u00E9-private_\u0662", "t-private_"},
      {"kesta-battle-7", "kesta-battle-7"},
      {sixty, sixty.substr(0, 48)},
      {"a" + std::string(47, '.') + "b" + std::string(60, 'c'), "ab" + std::string(46, 'c')},
      {std::string("ma\0in", 5), "main"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_window_label(c.given), c.cleaned) << c.given.value_or("(none)");
}

TEST(WindowUnits, DefaultWindowTitle) {
  EXPECT_EQ(default_window_title(std::nullopt), "\u06A9\u0633\u062A\u0627");
  // Only an absent title gets the default; an empty one is kept.
  EXPECT_EQ(default_window_title(std::string()), "");
  EXPECT_EQ(default_window_title(std::string("T")), "T");
}

TEST(WindowUnits, ClampSize) {
  struct Case {
    std::optional<double> given;
    int fallback, low, high, size;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Fractions are dropped, so 700.9 gives 700. Infinities and 1e300 do not fit an int, so they
  // must be bounded while still doubles.
  const std::vector<Case> cases = {
      {std::nullopt, 1280, 320, 7680, 1280}, {100, 1280, 320, 7680, 320},   {10000, 1280, 320, 7680, 7680},
      {-50, 1280, 480, 7680, 480},           {700.9, 1280, 480, 7680, 700}, {inf, 800, 240, 4320, 4320},
      {-inf, 800, 240, 4320, 240},           {1e300, 800, 360, 4320, 4320},
  };
  for (const auto& c : cases) EXPECT_EQ(clamp_size(c.given, c.fallback, c.low, c.high), c.size);
}

TEST(WindowUnits, FurtherInitScript) {
  const std::string panel = platform::url::parse(build::kPanelAddress)->href();
  // The global is assigned ahead of the page script, which can then read it as it runs.
  EXPECT_EQ(further_init_script(panel),
            "window.__KQ_PANEL_URL=" + script_string_literal(panel) + ";\n" + std::string(page_script()));
  // 29 characters cover exactly the assignment up to its semicolon, with the inner quote escaped.
  EXPECT_EQ(further_init_script("a\"b").substr(0, 29), "window.__KQ_PANEL_URL=\"a\\\"b\";");
}

TEST(WindowUnits, OwnAddress) {
  const std::string host = platform::url::parse(build::kPanelAddress)->hostname();
  EXPECT_TRUE(own_address("https://" + host + "/x"));
  EXPECT_TRUE(own_address("https://" + host + ":8443/x?y#z"));
  EXPECT_TRUE(own_address("https://user:pw@" + host + "/"));
  // A wrong scheme on the right host is also reported as ForeignHost; BadAddress is for text that
  // does not parse.
  EXPECT_EQ(own_address("http://" + host + "/").error(), AddressRefusal::ForeignHost);
  EXPECT_EQ(own_address("https://x." + host + "/").error(), AddressRefusal::ForeignHost);
  EXPECT_EQ(own_address("wss://" + host + "/").error(), AddressRefusal::ForeignHost);
  EXPECT_EQ(own_address("https://").error(), AddressRefusal::BadAddress);
  EXPECT_EQ(own_address(host).error(), AddressRefusal::BadAddress);
}

TEST(WindowUnits, UnknownOpChangesNothingAndNeedsNoWindow) {
  // A handle to no window: an unknown op is answered before any window operation.
  platform::webview::Window nowhere("nowhere", 0);
  // Op names are case-sensitive, so "Size" is not "size".
  EXPECT_EQ(kesta_window_ctl(nowhere, "Size", 1, 1).error(), kUnknownWindowOp);
}

}  // namespace
}  // namespace kesta
