/*
 * Turns capabilities into lookup tables once, then answers calls from those tables. resolve
 * compiles the label and URL patterns, expands permission references into commands, and files
 * shared entries under each qualified command name. check looks a call up among the denials first
 * and then among the grants, with the same matching for both, and only reads the tables.
 */
#include "platform/acl/acl.h"

#include <set>

namespace platform::acl {
namespace {

constexpr std::string_view kDefaultSet = "default";

struct Reference {
  std::string group;
  std::string identifier;
};

// Only the first colon splits: "core:default" gives group "core" and identifier "default", while a
// bare "default" stays in current_group. A leading colon names the application's own group,
// whatever current_group is.
Reference split_reference(std::string_view text, std::string_view current_group) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return {std::string(current_group), std::string(text)};
  return {std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

std::string describe(const Reference& ref) {
  return ref.group.empty() ? ref.identifier : ref.group + ":" + ref.identifier;
}

// Collects the permissions a reference stands for, following sets depth first.
class Expander {
 public:
  explicit Expander(const std::map<std::string, Manifest>& manifests) : manifests_(manifests) {}

  std::expected<void, std::string> expand(const Reference& ref,
                                          std::vector<std::pair<std::string, const Permission*>>& out) {
    const auto manifest = manifests_.find(ref.group);
    if (manifest == manifests_.end()) return std::unexpected("unknown permission group: " + describe(ref));
    const Manifest& m = manifest->second;
    // A permission wins over a set of the same identifier, because sets are searched only after
    // this lookup fails. The stored pointer refers into manifests_, which must outlive its use.
    if (const auto found = m.permissions.find(ref.identifier); found != m.permissions.end()) {
      out.emplace_back(manifest->first, &found->second);
      return {};
    }
    const PermissionSet* set = nullptr;
    if (ref.identifier == kDefaultSet && m.default_set) set = &*m.default_set;
    for (const auto& candidate : m.sets) {
      if (!set && candidate.identifier == ref.identifier) set = &candidate;
    }
    if (!set) return std::unexpected("unknown permission: " + describe(ref));
    const std::string key = describe(ref);
    // open_ holds only the sets on the current path. If a names b and b names a, the second visit
    // to a finds its key still open and stops the recursion.
    if (open_.contains(key)) return std::unexpected("permission set refers to itself: " + key);
    open_.insert(key);
    for (const auto& inner : set->permissions) {
      if (auto done = expand(split_reference(inner, manifest->first), out); !done) return done;
    }
    // Closing the set lets two sibling sets both include it without being taken for a cycle;
    // resolve drops the repeated commands.
    open_.erase(key);
    return {};
  }

 private:
  const std::map<std::string, Manifest>& manifests_;
  std::set<std::string> open_;
};

std::expected<std::vector<LabelGlob>, std::string> compile_globs(const std::vector<std::string>& patterns) {
  std::vector<LabelGlob> globs;
  for (const auto& pattern : patterns) {
    auto glob = LabelGlob::compile(pattern);
    if (!glob) return std::unexpected("invalid label pattern: \"" + pattern + "\"");
    globs.push_back(std::move(*glob));
  }
  return globs;
}

bool context_matches(const Context& context, const CallSite& call) {
  // A local call never matches a remote context, even when it carries a page, and a remote call
  // without a page matches nothing.
  if (context.kind == Context::Kind::Local) return call.local;
  return !call.local && call.page && context.pattern && context.pattern->test(*call.page);
}

bool any_matches(const std::vector<LabelGlob>& globs, std::string_view label) {
  for (const auto& glob : globs) {
    if (glob.matches(label)) return true;
  }
  return false;
}

// Returns the first entry in table order that matches both context and label. A match in either
// label list is enough, so an entry with both lists empty matches no caller.
const GrantEntry* find_entry(const CommandGrants& table, const CallSite& call) {
  const auto found = table.find(std::string(call.command));
  if (found == table.end()) return nullptr;
  for (const auto& entry : found->second) {
    if (context_matches(entry->context, call) &&
        (any_matches(entry->windows, call.window_label) || any_matches(entry->webviews, call.webview_label))) {
      return entry.get();
    }
  }
  return nullptr;
}

}  // namespace

std::optional<LabelGlob> LabelGlob::compile(std::string_view pattern) {
  if (pattern.empty()) return std::nullopt;
  LabelGlob glob;
  glob.text_ = pattern;
  // There is one more piece than there are stars: "main" gives one piece, "a*" gives "a" and an
  // empty one, and "*" gives two empty ones.
  glob.pieces_.emplace_back();
  for (char c : pattern) {
    if (c == '*') {
      glob.pieces_.emplace_back();
    } else {
      glob.pieces_.back().push_back(c);
    }
  }
  return glob;
}

// The first piece must start the label and the last must end it; the pieces between
// are found left to right, each as early as possible, which is enough for '*' globs.
bool LabelGlob::matches(std::string_view label) const {
  if (pieces_.size() == 1) return label == pieces_.front();
  const std::string& first = pieces_.front();
  const std::string& last = pieces_.back();
  // Keeps prefix and suffix from sharing characters: "ab*ba" needs four, so "aba" is refused
  // although both ends fit. It also keeps the subtraction below from wrapping.
  if (label.size() < first.size() + last.size()) return false;
  if (!label.starts_with(first) || !label.ends_with(last)) return false;
  std::string_view middle = label.substr(first.size(), label.size() - first.size() - last.size());
  // For "a*b*c" and "axbyc", middle starts as "xby"; "b" is found at 1, leaving "y". Empty pieces
  // from "**" match at once and consume nothing.
  for (std::size_t i = 1; i + 1 < pieces_.size(); ++i) {
    const auto at = middle.find(pieces_[i]);
    if (at == std::string_view::npos) return false;
    middle.remove_prefix(at + pieces_[i].size());
  }
  return true;
}

std::string qualified_command(std::string_view group, std::string_view command) {
  if (group.empty()) return std::string(command);
  std::string name(group);
  name += '.';
  name += command;
  return name;
}

std::expected<Tables, std::string> resolve(std::map<std::string, Manifest> manifests,
                                           std::span<const Capability> capabilities) {
  Tables tables;
  for (const auto& capability : capabilities) {
    auto windows = compile_globs(capability.windows);
    if (!windows) return std::unexpected(windows.error());
    auto webviews = compile_globs(capability.webviews);
    if (!webviews) return std::unexpected(webviews.error());

    // One entry per context, shared by every command of the capability.
    std::vector<std::shared_ptr<const GrantEntry>> entries;
    if (capability.local) {
      entries.push_back(std::make_shared<const GrantEntry>(
          GrantEntry{{Context::Kind::Local, std::nullopt}, *windows, *webviews, std::nullopt}));
    }
    for (const auto& init : capability.remote) {
      auto pattern = url::UrlPattern::compile(init);
      if (!pattern) return std::unexpected("invalid URL pattern for host \"" + init.hostname.value_or("") + "\"");
      entries.push_back(std::make_shared<const GrantEntry>(
          GrantEntry{{Context::Kind::Remote, std::move(*pattern)}, *windows, *webviews, std::nullopt}));
    }

    std::vector<std::pair<std::string, const Permission*>> permissions;
    Expander expander(manifests);
    for (const auto& ref : capability.permissions) {
      if (auto done = expander.expand(split_reference(ref, ""), permissions); !done) {
        return std::unexpected(done.error());
      }
    }

    // Each command once per capability, in the order the permissions first name it.
    auto add = [&](CommandGrants& table, std::set<std::string>& seen, std::string command) {
      if (!seen.insert(command).second) return;
      auto& listed = table[command];
      listed.insert(listed.end(), entries.begin(), entries.end());
    };
    // Separate sets let one command land in both tables. They start afresh for each capability, so
    // a later one appends its own entries to a command already listed.
    std::set<std::string> granted, denied;
    for (const auto& [group, permission] : permissions) {
      for (const auto& command : permission->allow) add(tables.grants, granted, qualified_command(group, command));
      for (const auto& command : permission->deny) add(tables.denied, denied, qualified_command(group, command));
    }
  }
  tables.manifests = std::move(manifests);
  return tables;
}

const GrantEntry* check(const Tables& tables, const CallSite& call) {
  // A denial from one capability beats a grant from another, but only where the denying
  // capability's own context and labels match the call.
  if (find_entry(tables.denied, call)) return nullptr;
  return find_entry(tables.grants, call);
}

std::string refusal_text(std::string_view command) {
  std::string text = "Command ";
  text += command;
  text += " not allowed by ACL";
  return text;
}

}  // namespace platform::acl
