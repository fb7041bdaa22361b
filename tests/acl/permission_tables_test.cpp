// The shell's own permission tables, checked the way the framework checks every page call.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/build_settings.h"
#include "config/permissions.h"
#include "platform/acl/acl.h"
#include "platform/acl/builtin_commands.h"
#include "platform/url/url.h"

namespace kesta {
namespace {

using platform::acl::CallSite;
using platform::acl::Context;
using platform::acl::Tables;

class PermissionTables : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto built = permission_tables();
    ASSERT_TRUE(built.has_value()) << built.error();
    tables_ = new Tables(std::move(*built));
  }
  static void TearDownTestSuite() { delete tables_; }
  static const Tables& tables() { return *tables_; }

  static std::string web_host() { return platform::url::parse(build::kWebOrigin)->hostname(); }

  static bool admitted(std::string_view command, std::string_view label, const std::string& address) {
    const bool local = address == "local";
    std::optional<platform::url::Url> page;
    if (!local) {
      page = platform::url::parse(address);
      EXPECT_TRUE(page.has_value()) << address;
    }
    const CallSite site{command, label, label, local, page ? &*page : nullptr};
    return platform::acl::check(tables(), site) != nullptr;
  }

 private:
  static inline Tables* tables_ = nullptr;
};

TEST_F(PermissionTables, WhoMayCall) {
  const std::string origin(build::kWebOrigin);
  const std::string panel(build::kPanelAddress);
  const std::string domain(build::kEcosystemDomain);
  const std::string sibling = "https://" + std::string(build::kSiblingSiteHost);
  struct Case {
    std::string command;
    std::string label;
    std::string page;
    bool admitted;
  };
  const Case cases[] = {
      // the main window on the web origin: own and built-in commands alike
      {"kesta_open_window", "main", panel, true},
      {"tts_available", "main", origin + "/", true},
      {"windows.read_title", "main", panel, true},
      {"application.read_version", "main", panel, true},
      {"kesta_signin_state", "main", origin + "/any/path?x=1#frag", true},
      // window labels
      {"tts_available", "kesta-game", panel, false},
      {"windows.read_title", "kesta-game", panel, false},
      {"tts_available", "kesta-battle-", panel, true},
      {"tts_available", "kesta-battle-42", panel, true},
      {"tts_available", "private-", panel, true},
      {"tts_available", "private-x", panel, true},
      {"tts_available", "Main", panel, false},
      {"tts_available", "private", panel, false},
      {"tts_available", "", panel, false},
      // pages
      {"tts_speak", "main", sibling + "/page", true},
      {"tts_speak", "main", "https://deep.sub." + domain + "/", true},
      {"tts_speak", "main", "https://x." + domain + "/", true},
      {"tts_speak", "main", "https://" + domain + "/", false},
      {"tts_speak", "main", "http://" + web_host() + "/", false},
      {"tts_speak", "main", "https://foreign.example/", false},
      {"tts_speak", "main", "https://" + domain + ".foreign.example/", false},
      {"tts_speak", "main", "https://" + web_host() + ":8443/", false},  // only the default port
      {"tts_speak", "main", "https://" + web_host() + ":443/", true},
      {"tts_speak", "main", "wss://" + web_host() + "/", false},
      // names
      {"kesta_open_windw", "main", panel, false},
      {"KESTA_OPEN_WINDOW", "main", panel, false},
      {"zuvo_devtools", "main", panel, true},
      {"zuvo_private_window", "main", panel, true},
      {"zuvo_set_options", "main", panel, true},
      {"read_title", "main", panel, false},  // built-ins only by their qualified names
      // built-ins that change windows or the application are not granted
      {"windows.close", "main", panel, false},
      {"windows.change_size", "main", panel, false},
      {"views.open", "main", panel, false},
      {"application.show_all", "main", panel, false},
      {"windows.toggle_maximized", "main", panel, true},
      {"views.toggle_inspector", "main", panel, true},
      // the built-in page
      {"kesta_app_ready", "main", "local", true},
      {"windows.read_title", "private-1", "local", true},
      {"kesta_app_ready", "kesta-game", "local", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(admitted(c.command, c.label, c.page), c.admitted)
        << c.command << " from \"" << c.label << "\" on " << c.page;
  }
}

TEST_F(PermissionTables, GrantsHold112CommandsWithTheSameFourEntries) {
  const auto& grants = tables().grants;
  std::set<std::string> expected;
  for (const auto command : kOwnCommands) expected.insert(std::string(command));
  for (const auto& builtin : platform::acl::kBuiltinCommands) {
    if (builtin.opened_by_default) expected.insert(platform::acl::qualified_command(builtin.group, builtin.command));
  }
  ASSERT_EQ(expected.size(), 112u);
  std::set<std::string> actual;
  for (const auto& [command, entries] : grants) actual.insert(command);
  EXPECT_EQ(actual, expected);
  EXPECT_TRUE(tables().denied.empty());

  for (const auto& [command, entries] : grants) {
    SCOPED_TRACE(command);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0]->context.kind, Context::Kind::Local);
    for (std::size_t i = 1; i < 4; ++i) {
      EXPECT_EQ(entries[i]->context.kind, Context::Kind::Remote);
      EXPECT_TRUE(entries[i]->context.pattern.has_value());
    }
    for (const auto& entry : entries) {
      ASSERT_EQ(entry->windows.size(), 3u);
      EXPECT_EQ(entry->windows[0].text(), "main");
      EXPECT_EQ(entry->windows[1].text(), "kesta-battle-*");
      EXPECT_EQ(entry->windows[2].text(), "private-*");
      EXPECT_TRUE(entry->webviews.empty());
      EXPECT_FALSE(entry->scope.has_value());
    }
  }
  // The remote entries are, in order, the web origin, the sibling site and the subdomains.
  const auto& entries = grants.at("tts_speak");
  const auto page = [](const std::string& address) { return *platform::url::parse(address); };
  EXPECT_TRUE(entries[1]->context.pattern->test(page(std::string(build::kWebOrigin) + "/")));
  EXPECT_TRUE(entries[2]->context.pattern->test(page("https://" + std::string(build::kSiblingSiteHost) + "/")));
  if (build::kSiblingSiteHost != web_host()) {
    EXPECT_FALSE(entries[2]->context.pattern->test(page(std::string(build::kWebOrigin) + "/")));
  }
  EXPECT_TRUE(entries[3]->context.pattern->test(page("https://a." + std::string(build::kEcosystemDomain) + "/")));
}

TEST(Manifests, OwnPermissionsAreOneAllowAndOneDenyPerCommand) {
  const auto own = own_permissions();
  EXPECT_EQ(own.permissions.size(), 40u);
  EXPECT_FALSE(own.default_set.has_value());
  EXPECT_TRUE(own.sets.empty());
  const auto& allow = own.permissions.at("allow-kesta-open-window");
  EXPECT_EQ(allow.allow, std::vector<std::string>{"kesta_open_window"});
  EXPECT_TRUE(allow.deny.empty());
  const auto& deny = own.permissions.at("deny-kesta-signin-forget-here");
  EXPECT_TRUE(deny.allow.empty());
  EXPECT_EQ(deny.deny, std::vector<std::string>{"kesta_signin_forget_here"});
  for (const auto command : kOwnCommands) {
    const std::string id = permission_identifier(command);
    EXPECT_EQ(id.find('_'), std::string::npos);
    EXPECT_TRUE(own.permissions.contains("allow-" + id)) << command;
    EXPECT_TRUE(own.permissions.contains("deny-" + id)) << command;
  }
}

TEST(Manifests, BuiltinGroupsHold163CommandsAnd326Permissions) {
  const auto manifests = framework_manifests();
  std::size_t permissions = 0, defaults = 0;
  for (const auto group : platform::acl::kBuiltinGroups) {
    const auto& manifest = manifests.at(std::string(group));
    permissions += manifest.permissions.size();
    ASSERT_TRUE(manifest.default_set.has_value()) << group;
    defaults += manifest.default_set->permissions.size();
    for (const auto& [id, permission] : manifest.permissions) {
      EXPECT_EQ(permission.allow.size() + permission.deny.size(), 1u) << id;
      EXPECT_TRUE(id.starts_with("allow-") || id.starts_with("deny-")) << id;
    }
  }
  EXPECT_EQ(std::size(platform::acl::kBuiltinCommands), 163u);
  EXPECT_EQ(permissions, 326u);
  EXPECT_EQ(defaults, 92u);
  EXPECT_EQ(manifests.at(std::string(kFrameworkGroup)).default_set->permissions.size(), 9u);
}

}  // namespace
}  // namespace kesta
