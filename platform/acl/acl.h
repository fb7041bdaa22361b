// Permission tables and the check that every page call passes before any command code
// runs. Pure data and logic: no GTK, no product words.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/url/pattern.h"
#include "platform/url/url.h"

namespace platform::acl {

// One permission: an identifier and the commands it allows or denies.
struct Permission {
  std::string identifier;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

// A named set of permissions (a group's default set, or a set of sets).
struct PermissionSet {
  std::string identifier;
  std::vector<std::string> permissions;  // identifiers, possibly "group:identifier"
};

// The permissions of one command group (the application's own, or a built-in group).
struct Manifest {
  std::string group;                              // "" for the application's own
  std::map<std::string, Permission> permissions;  // keyed by identifier
  std::vector<PermissionSet> sets;
  std::optional<PermissionSet> default_set;
};

// A glob over a whole label, case-sensitive: '*' is any run of characters (the empty run
// included); every other character is itself. An empty pattern is refused.
class LabelGlob {
 public:
  static std::optional<LabelGlob> compile(std::string_view pattern);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::vector<std::string> pieces_;  // the literal runs between the '*'s, first and last included
};

// Where a grant applies: the application's own pages, or remote pages matching a pattern.
struct Context {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::optional<url::UrlPattern> pattern;  // Remote only
};

struct GrantEntry {
  Context context;
  std::vector<LabelGlob> windows;
  std::vector<LabelGlob> webviews;
  std::optional<std::string> scope;  // none of the built-in grants has one
};

// The entries of one capability are made once and shared by every command it names: a
// capability names a hundred commands or more, each with the same compiled patterns.
using CommandGrants = std::unordered_map<std::string, std::vector<std::shared_ptr<const GrantEntry>>>;

// The name a page calls a group's command by: the command itself in the application's own
// group (""), else the group, '.', and the command.
std::string qualified_command(std::string_view group, std::string_view command);

// One grant of permissions to the windows and pages it names.
struct Capability {
  std::vector<std::string> windows;   // LabelGlob patterns
  std::vector<std::string> webviews;  // LabelGlob patterns
  bool local = false;                 // the application's own pages
  std::vector<url::PatternInit> remote;
  // References: "identifier" in the application's own manifest, or "group:identifier" in
  // a group's; the identifier names a permission, a set, or "default" (the default set).
  std::vector<std::string> permissions;
};
struct Tables {
  std::map<std::string, Manifest> manifests;  // keyed by group ("" = the application's)
  CommandGrants grants;
  CommandGrants denied;
};

// Resolves capabilities against the manifests into the grant tables, compiling every
// pattern once. Fails with a text naming the first unknown reference, reference cycle or
// pattern that does not compile.
std::expected<Tables, std::string> resolve(std::map<std::string, Manifest> manifests,
                                           std::span<const Capability> capabilities);

// What the engine vouches for about one call.
struct CallSite {
  std::string_view command;
  std::string_view window_label;
  std::string_view webview_label;
  bool local = false;              // the page is served from the application's own scheme
  const url::Url* page = nullptr;  // the calling page's address when remote
};

// The admitting entry, or nullptr when the call is refused: the command must have an entry
// whose context matches the page and one of whose window (or webview) patterns matches
// the caller's label, and no matching entry in the denied table.
const GrantEntry* check(const Tables& tables, const CallSite& call);

// The text a refused call fails with.
std::string refusal_text(std::string_view command);

}  // namespace platform::acl
