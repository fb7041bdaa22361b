// kesta-test-origin: the stand-in web origin as a program, for manual runs and scripts.
//
//   kesta-test-origin [--port N] [--http-port N] [--pages DIR]
//
// Serves until SIGINT or SIGTERM. Prints one line when listening, then one line per
// request on standard error; what the stand-in panel reports it shows is printed decoded,
// on standard output.
#include "tests/origin/panel_routes.h"
#include "tests/origin/test_origin.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kUsage = "usage: kesta-test-origin [--port N] [--http-port N] [--pages DIR]\n";

// Request text comes from whoever connects: shown printable, one line, in one write.
std::string escaped(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

void say(int fd, const std::string& line) {
  std::string text = "kesta-test-origin: " + line + "\n";
  [[maybe_unused]] auto written = ::write(fd, text.data(), text.size());
}

std::optional<std::uint16_t> port_value(const char* text) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

int main(int argc, char** argv) {
  test_origin::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (i + 1 >= argc) {
      [[maybe_unused]] auto w = ::write(2, kUsage.data(), kUsage.size());
      return 2;
    }
    const char* value = argv[++i];
    if (arg == "--port" || arg == "--http-port") {
      auto port = port_value(value);
      if (!port) {
        say(2, "not a port: " + escaped(value));
        return 2;
      }
      (arg == "--port" ? options.https_port : options.http_port.emplace()) = *port;
    } else if (arg == "--pages") {
      options.pages = value;
    } else {
      [[maybe_unused]] auto w = ::write(2, kUsage.data(), kUsage.size());
      return 2;
    }
  }
  options.on_request = [](const test_origin::Request& request, unsigned status) {
    std::string line = std::to_string(status) + " " + request.method + " " + request.scheme + "://" + request.host +
                       request.path + (request.query.empty() ? "" : "?" + request.query);
    if (request.path != "/panel/log") {
      say(2, escaped(line));
      return;
    }
    std::string out, shows;
    for (const auto& [name, value] : test_origin::decoded_query(request.query)) {
      if (name == "out") out = value;
      if (name == "shows") shows = value;
    }
    // Where the buttons are is for tests; what they show is for the person at the screen.
    if (out != "layout") say(1, "panel " + escaped(out) + ": " + escaped(shows));
  };

  // Blocked here, so the server thread inherits the mask and only sigwait sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  test_origin::Origin origin;
  test_origin::add_panel_routes(origin);
  if (auto started = origin.start(options); !started) {
    say(2, started.error());
    return 1;
  }
  std::string serving = "serving https://127.0.0.1:" + std::to_string(origin.https_port());
  if (origin.http_port() != 0) serving += " and http://127.0.0.1:" + std::to_string(origin.http_port());
  say(1, serving + " from " + options.pages.string());

  int received = 0;
  sigwait(&stop_signals, &received);
  origin.stop();
  return 0;
}
