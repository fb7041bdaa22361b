#include <dlfcn.h>
#include <errno.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/http/module.h"

namespace platform::http::module {
namespace {

// Looked for in the folders the dynamic loader would search for a library the program
// needs (LD_LIBRARY_PATH, the program's own search path, the system's), in that order:
// the program's search path names the folder the module is installed in, or in the build
// tree built in. The search is done here, since a plain dlopen() by name reads the search
// path of whichever object calls it, which is not the program when a sanitizer's runtime
// stands in for dlopen().
constexpr const char* kModuleFile = PLATFORM_TLS_MODULE_FILE;

std::vector<std::string> library_folders() {
  void* program = ::dlopen(nullptr, RTLD_NOW);
  if (program == nullptr) return {};
  Dl_serinfo size{};
  if (::dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0) return {};
  std::vector<std::max_align_t> storage(size.dls_size / sizeof(std::max_align_t) + 1);
  auto* info = reinterpret_cast<Dl_serinfo*>(storage.data());
  *info = size;
  if (::dlinfo(program, RTLD_DI_SERINFO, info) != 0) return {};
  std::vector<std::string> folders;
  for (unsigned i = 0; i < info->dls_cnt; ++i) folders.emplace_back(info->dls_serpath[i].dls_name);
  return folders;
}

std::expected<const Api*, std::string> open_module() {
  std::string path;
  for (const std::string& folder : library_folders()) {
    if (folder.empty()) continue;  // never the working folder
    std::string candidate = folder + "/" + kModuleFile;
    if (::access(candidate.c_str(), F_OK) == 0) {
      path = std::move(candidate);
      break;
    }
  }
  std::string why;
  void* handle = nullptr;
  if (path.empty()) {
    why = "not found in the library search path";
  } else if (handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); handle == nullptr) {
    const char* text = ::dlerror();
    why = text ? text : "cannot be opened";
  } else if (auto* entry = reinterpret_cast<const Api* (*)()>(::dlsym(handle, "platform_tls_module_api"))) {
    // Never closed: the libraries under it keep state for the rest of the run.
    if (const Api* api = entry()) return api;
    why = "the module gave no table";
  } else {
    why = "no entry point in " + path;
  }
  std::string text = std::string("cannot load the TLS module ") + kModuleFile + ": " + why;
  // One line in one write, so it never interleaves with other log lines.
  const std::string line = std::string(program_invocation_short_name) + ": " + text + "\n";
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
  return std::unexpected(std::move(text));
}

}  // namespace

std::expected<const Api*, std::string> load() {
  static const std::expected<const Api*, std::string> loaded = open_module();
  return loaded;
}

}  // namespace platform::http::module
