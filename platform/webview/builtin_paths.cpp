// The paths group: plain path arithmetic on text (nothing here touches the file system but
// the working folder that resolve_path starts from), and the user's base folders with
// the application's own folders under them.
#include <glib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/webview/arguments.h"
#include "platform/webview/builtin_call.h"
#include "platform/webview/page_calls.h"

namespace platform::webview::detail {
namespace {

namespace fs = std::filesystem;

// Stops at one character so that the root survives: "/a//" becomes "/a", while "///" becomes "/".
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Resolves "." and ".." on the text alone. The trailing slash has to go afterwards, because
// lexically_normal can leave one: "a/b/.." becomes "a/" and then "a". An empty path means the
// current folder, ".".
std::string normal_form(const std::string& path) {
  if (path.empty()) return ".";
  std::string n = without_trailing_slashes(fs::path(path).lexically_normal().string());
  return n.empty() ? "." : n;
}

// Trailing slashes are dropped first, as filename() of "/a/b.txt/" would be empty. With ext ".txt"
// that path gives "b".
Answer file_name_of(BuiltinCall& c) {
  auto path = read_text(c.invocation, "path");
  if (!path) return std::unexpected(path.error());
  auto ext = read_optional_text(c.invocation, "ext");
  if (!ext) return std::unexpected(ext.error());
  std::string base = fs::path(without_trailing_slashes(*path)).filename().string();
  // The name must be longer than the extension, so a file called just ".txt" keeps its name
  // instead of becoming empty.
  if (*ext && !(*ext)->empty() && base.size() > (*ext)->size() && base.ends_with(**ext)) {
    base.resize(base.size() - (*ext)->size());
  }
  return base;
}

Answer parent_of(BuiltinCall& c) {
  auto path = read_text(c.invocation, "path");
  if (!path) return std::unexpected(path.error());
  const std::string dir = fs::path(without_trailing_slashes(*path)).parent_path().string();
  // A bare name such as "a" has no parent in its text, so the answer is "."; "/a/b/" gives "/a",
  // and "/" stays "/".
  if (dir.empty()) return ".";
  return dir;
}

Answer extension_of(BuiltinCall& c) {
  auto path = read_text(c.invocation, "path");
  if (!path) return std::unexpected(path.error());
  std::string base = fs::path(without_trailing_slashes(*path)).filename().string();
  const std::size_t dot = base.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".profile" gives an empty text,
  // "archive.tar.gz" gives ".gz", and "name." gives ".".
  if (dot == std::string::npos || dot == 0) return std::string();
  return base.substr(dot);
}

Answer is_absolute_path(BuiltinCall& c) {
  auto path = read_text(c.invocation, "path");
  if (!path) return std::unexpected(path.error());
  return !path->empty() && path->front() == '/';
}

// An absolute part does not start over here, unlike in resolve_path: "/a" and "/b" give "/a/b".
// Empty parts are skipped, and with nothing left the answer is ".".
Answer join_parts(BuiltinCall& c) {
  auto parts = read_text_list(c.invocation, "paths");
  if (!parts) return std::unexpected(parts.error());
  std::string joined;
  for (const std::string& part : *parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normal_form(joined);
}

Answer normalize_path(BuiltinCall& c) {
  auto path = read_text(c.invocation, "path");
  if (!path) return std::unexpected(path.error());
  return normal_form(*path);
}

// Works from left to right, and an absolute part throws away everything before it. From "/home/u",
// the parts "a", "/etc" and "../x" give "/etc/../x", which is "/x". With no parts the answer is
// the working folder.
Answer resolve_path(BuiltinCall& c) {
  auto parts = read_text_list(c.invocation, "paths");
  if (!parts) return std::unexpected(parts.error());
  std::error_code error;
  // The error_code form reports a failure, such as a deleted working folder, as a value instead of
  // throwing.
  std::string resolved = fs::current_path(error).string();
  if (error) return std::unexpected(error.message());
  for (const std::string& part : *parts) {
    if (part.empty()) continue;
    if (part.front() == '/') resolved = part;
    else resolved += "/" + part;
  }
  return normal_form(resolved);
}

// GLib owns the returned text and gives null for a folder that is not set up, so it is copied here
// and null becomes nullopt.
std::optional<std::string> special_dir(GUserDirectory d) {
  const char* p = g_get_user_special_dir(d);
  return p ? std::optional<std::string>(p) : std::nullopt;
}

// The folder a base-directory name stands for; none when it is not set for this user, an
// error when the name is not known.
std::expected<std::optional<std::string>, std::string> base_folder(const BuiltinCall& c, const std::string& d) {
  const std::string& id = c.core.context.config.identifier;
  if (d == "home") return g_get_home_dir();
  if (d == "config") return g_get_user_config_dir();
  if (d == "data") return g_get_user_data_dir();
  if (d == "cache") return g_get_user_cache_dir();
  if (d == "temp") return g_get_tmp_dir();
  if (d == "runtime") return g_get_user_runtime_dir();
  // The application's folders are the user's folders with the identifier appended; nothing here
  // creates them.
  if (d == "app_config") return std::string(g_get_user_config_dir()) + "/" + id;
  if (d == "app_data") return std::string(g_get_user_data_dir()) + "/" + id;
  if (d == "app_cache") return std::string(g_get_user_cache_dir()) + "/" + id;
  if (d == "desktop") return special_dir(G_USER_DIRECTORY_DESKTOP);
  if (d == "documents") return special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (d == "downloads") return special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (d == "music") return special_dir(G_USER_DIRECTORY_MUSIC);
  if (d == "pictures") return special_dir(G_USER_DIRECTORY_PICTURES);
  if (d == "videos") return special_dir(G_USER_DIRECTORY_VIDEOS);
  return std::unexpected(argument_error_text(c.invocation.command, "directory", "not a known base directory"));
}

Answer base_dir(BuiltinCall& c) {
  auto directory = read_text(c.invocation, "directory");
  if (!directory) return std::unexpected(directory.error());
  auto path = read_optional_text(c.invocation, "path");
  if (!path) return std::unexpected(path.error());
  auto base = base_folder(c, *directory);
  if (!base) return std::unexpected(base.error());
  // The two layers of the result differ: the outer error above is an unknown name, while an empty
  // inner value is a known folder this user does not have.
  if (!*base) return std::unexpected(c.invocation.command + ": the directory is not set for this user");
  if (!*path || (*path)->empty()) return normal_form(**base);
  const std::string& rest = **path;
  // The result stays inside the base folder: no absolute part, no climbing out of it.
  const std::string joined = normal_form(**base + "/" + rest);
  // The root takes the same normal form as the joined path, or the prefix test could fail on a
  // mere spelling difference.
  const std::string root = normal_form(**base);
  // The slash after the root keeps a sibling out: with base "/home/u/data", the path "../data2"
  // becomes "/home/u/data2", which starts with the root's text but not with "/home/u/data/". An
  // absolute path needs its own test, because joining would turn "/x" into "/home/u/data/x".
  // front() is valid since an empty path has already returned.
  if (rest.front() == '/' || !(joined == root || joined.starts_with(root + "/"))) {
    return std::unexpected(argument_error_text(c.invocation.command, "path", "leaves the base directory"));
  }
  return joined;
}

constexpr BuiltinCommand kCommands[] = {
    {"paths.file_name_of", file_name_of}, {"paths.parent_of", parent_of},
    {"paths.extension_of", extension_of}, {"paths.is_absolute_path", is_absolute_path},
    {"paths.join_parts", join_parts},     {"paths.normalize_path", normalize_path},
    {"paths.resolve_path", resolve_path}, {"paths.base_dir", base_dir},
};

}  // namespace

std::span<const BuiltinCommand> paths_commands() { return kCommands; }

}  // namespace platform::webview::detail
