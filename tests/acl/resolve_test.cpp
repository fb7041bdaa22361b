// Resolution of capabilities against small manifests of our own making.
#include <gtest/gtest.h>

#include <array>

#include "platform/acl/acl.h"

namespace platform::acl {
namespace {

Permission allow(std::string id, std::vector<std::string> commands) { return {std::move(id), std::move(commands), {}}; }
Permission deny(std::string id, std::vector<std::string> commands) { return {std::move(id), {}, std::move(commands)}; }

std::map<std::string, Manifest> sample_manifests() {
  Manifest own;
  own.permissions.emplace("allow-a", allow("allow-a", {"a"}));
  own.permissions.emplace("deny-a", deny("deny-a", {"a"}));
  own.permissions.emplace("allow-b", allow("allow-b", {"b"}));
  own.permissions.emplace("deny-b", deny("deny-b", {"b"}));
  own.sets.push_back({"both", {"allow-a", "allow-b"}});

  Manifest tools;
  tools.group = "tools";
  tools.permissions.emplace("allow-x", allow("allow-x", {"x"}));
  tools.permissions.emplace("allow-y", allow("allow-y", {"y"}));
  tools.default_set = PermissionSet{"default", {"allow-x"}};

  Manifest top;
  top.group = "top";
  top.default_set = PermissionSet{"default", {"tools:default"}};
  return {{"", own}, {"tools", tools}, {"top", top}};
}

Capability capability(std::vector<std::string> permissions) {
  Capability c;
  c.windows = {"main", "extra-*"};
  c.local = true;
  url::PatternInit remote;
  remote.protocol = "https";
  remote.hostname = "site.test";
  c.remote = {remote};
  c.permissions = std::move(permissions);
  return c;
}

const GrantEntry* call(const Tables& tables, std::string_view command, std::string_view label, bool local,
                       const char* address = nullptr) {
  std::optional<url::Url> page;
  if (address) page = url::parse(address);
  CallSite site{command, label, label, local, page ? &*page : nullptr};
  return check(tables, site);
}

TEST(Resolve, ExpandsSetsAndDefaultSetsAcrossGroups) {
  const std::array caps = {capability({"both", "top:default"})};
  const auto tables = resolve(sample_manifests(), caps);
  ASSERT_TRUE(tables.has_value()) << tables.error();
  EXPECT_EQ(tables->grants.size(), 3u);
  EXPECT_TRUE(tables->grants.contains("a"));
  EXPECT_TRUE(tables->grants.contains("b"));
  EXPECT_TRUE(tables->grants.contains("tools.x"));
  EXPECT_FALSE(tables->grants.contains("tools.y"));  // outside the default set
  EXPECT_FALSE(tables->grants.contains("x"));        // a group's command is called by its qualified name
  EXPECT_TRUE(tables->denied.empty());
  EXPECT_EQ(tables->manifests.size(), 3u);
}

TEST(Resolve, OneEntryPerContextInOrderWithTheCapabilitysPatterns) {
  const std::array caps = {capability({"allow-a", "allow-a", "both"})};  // named three times
  const auto tables = resolve(sample_manifests(), caps);
  ASSERT_TRUE(tables.has_value());
  const auto& entries = tables->grants.at("a");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]->context.kind, Context::Kind::Local);
  EXPECT_FALSE(entries[0]->context.pattern.has_value());
  EXPECT_EQ(entries[1]->context.kind, Context::Kind::Remote);
  ASSERT_TRUE(entries[1]->context.pattern.has_value());
  for (const auto& entry : entries) {
    ASSERT_EQ(entry->windows.size(), 2u);
    EXPECT_EQ(entry->windows[0].text(), "main");
    EXPECT_EQ(entry->windows[1].text(), "extra-*");
    EXPECT_TRUE(entry->webviews.empty());
    EXPECT_FALSE(entry->scope.has_value());
  }
}

// Every command a capability names shares that capability's entries; another capability
// naming the same command adds entries of its own.
TEST(Resolve, CommandsOfOneCapabilityShareItsEntries) {
  const std::array caps = {capability({"allow-a", "allow-b"}), capability({"allow-a"})};
  const auto tables = resolve(sample_manifests(), caps);
  ASSERT_TRUE(tables.has_value());
  const auto& a = tables->grants.at("a");
  const auto& b = tables->grants.at("b");
  ASSERT_EQ(a.size(), 4u);
  ASSERT_EQ(b.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(a[i].get(), b[i].get()) << "entry " << i;
    EXPECT_NE(a[i + 2].get(), a[i].get()) << "entry " << i;
  }
}

TEST(Resolve, ReportsBadReferencesAndPatterns) {
  struct Case {
    Capability capability;
    const char* error_part;
  };
  Capability bad_glob = capability({"allow-a"});
  bad_glob.windows.push_back("");
  Capability bad_url = capability({"allow-a"});
  bad_url.remote[0].hostname = "site(.test";
  const Case cases[] = {
      {capability({"allow-zzz"}), "allow-zzz"},
      {capability({"nogroup:allow-x"}), "nogroup"},
      {capability({"tools:allow-q"}), "tools:allow-q"},
      {capability({"default"}), "default"},  // the own manifest has no default set
      {bad_glob, "label pattern"},
      {bad_url, "site(.test"},
  };
  for (const auto& c : cases) {
    const std::array caps = {c.capability};
    const auto tables = resolve(sample_manifests(), caps);
    ASSERT_FALSE(tables.has_value()) << c.error_part;
    EXPECT_NE(tables.error().find(c.error_part), std::string::npos) << tables.error();
  }
}

TEST(Resolve, RefusesSetsThatContainThemselves) {
  auto manifests = sample_manifests();
  manifests.at("").sets.push_back({"loop", {"allow-a", "loop"}});
  manifests.at("tools").sets.push_back({"ping", {"top:pong"}});
  manifests.at("top").sets.push_back({"pong", {"tools:ping"}});
  for (const char* ref : {"loop", "tools:ping"}) {
    const std::array caps = {capability({ref})};
    const auto tables = resolve(manifests, caps);
    ASSERT_FALSE(tables.has_value()) << ref;
    EXPECT_NE(tables.error().find("itself"), std::string::npos) << tables.error();
  }
}

TEST(Check, ContextLabelAndDenial) {
  const std::array caps = {capability({"allow-a", "allow-b"}), capability({"deny-b"})};
  const auto tables = resolve(sample_manifests(), caps);
  ASSERT_TRUE(tables.has_value());
  struct Case {
    const char* command;
    const char* label;
    bool local;
    const char* address;
    bool admitted;
  };
  const Case cases[] = {
      {"a", "main", true, nullptr, true},
      {"a", "main", false, "https://site.test/any/path?q#f", true},
      {"a", "extra-", false, "https://site.test/", true},
      {"a", "other", true, nullptr, false},
      {"a", "main", false, "https://other.test/", false},
      {"a", "main", false, "http://site.test/", false},
      {"a", "main", false, nullptr, false},  // remote without an address: nothing to match
      {"b", "main", true, nullptr, false},   // granted by one capability, denied by the other
      {"c", "main", true, nullptr, false},
  };
  for (const auto& c : cases) {
    const GrantEntry* entry = call(*tables, c.command, c.label, c.local, c.address);
    EXPECT_EQ(entry != nullptr, c.admitted) << c.command << " " << c.label << " " << (c.address ? c.address : "local");
    if (entry) {
      EXPECT_EQ(entry->context.kind, c.local ? Context::Kind::Local : Context::Kind::Remote);
    }
  }
}

// A webview pattern admits a call on its own, whatever the window's label.
TEST(Check, WebviewPatternsAlsoAdmit) {
  Capability c = capability({"allow-a"});
  c.windows = {"main"};
  c.webviews = {"inner-*"};
  const std::array caps = {c};
  const auto tables = resolve(sample_manifests(), caps);
  ASSERT_TRUE(tables.has_value());
  CallSite site{"a", "other", "inner-1", true, nullptr};
  EXPECT_NE(check(*tables, site), nullptr);
  site.webview_label = "outer";
  EXPECT_EQ(check(*tables, site), nullptr);
}

}  // namespace
}  // namespace platform::acl
