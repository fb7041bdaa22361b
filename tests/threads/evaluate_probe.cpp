// Preloaded into the real program by the listener tests: every script the program has the
// engine evaluate in a page is written down, with the address the web view shows at that
// moment, before it is passed on unchanged. One JSON line per script, appended to the file
// named by THREADS_EVALUATE_LOG, so the test sees exactly what reached which document.
// It links nothing of the engine (every process the program starts inherits the preload):
// the engine's functions are looked up in the process that already has them.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

namespace {

// The engine's own declarations, reduced to what passes through here.
struct WebView;
using Evaluate = void (*)(WebView*, const char*, ssize_t, const char*, const char*, void*, void*, void*);
using GetUri = const char* (*)(WebView*);

void write_down(WebView* view, const char* script, ssize_t length) {
  const char* path = std::getenv("THREADS_EVALUATE_LOG");
  if (!path || !script) return;
  static const auto get_uri = reinterpret_cast<GetUri>(dlsym(RTLD_DEFAULT, "webkit_web_view_get_uri"));
  const char* uri = view && get_uri ? get_uri(view) : nullptr;
  const std::string text = length < 0 ? std::string(script) : std::string(script, static_cast<std::size_t>(length));
  const std::string line = nlohmann::json{{"uri", uri ? uri : ""}, {"script", text}}.dump(
                               -1, ' ', false, nlohmann::json::error_handler_t::replace) +
                           "\n";
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] ssize_t written = write(fd, line.data(), line.size());
  close(fd);
}

}  // namespace

extern "C" void webkit_web_view_evaluate_javascript(WebView* view, const char* script, ssize_t length,
                                                    const char* world_name, const char* source_uri, void* cancellable,
                                                    void* callback, void* user_data) {
  static const auto real = reinterpret_cast<Evaluate>(dlsym(RTLD_NEXT, "webkit_web_view_evaluate_javascript"));
  write_down(view, script, length);
  real(view, script, length, world_name, source_uri, cancellable, callback, user_data);
}
