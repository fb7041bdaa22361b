#include "src/main/speech.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/os/os_error.h"
#include "platform/webview/arguments.h"
#include "src/main/spawn.h"


namespace kesta {
namespace {

constexpr const char* kWhich = "which";
constexpr const char* kCancelOption = "-C";

// Finished speech processes must not stay behind as zombies, yet the program never waits
// for them. The reaper waits for exactly the processes it was handed, never for "any
// child" (waitpid(-1) or ignoring SIGCHLD would take the exit status away from every
// other waiter in the process: our own probe and cancel calls, GLib's child watches of
// the web processes). One thread polls a pidfd per process, so it sleeps until one ends.
// It lives for the whole process: it is never destroyed, so exit never waits for it.
class Reaper {
 public:
  Reaper(const Reaper&) = delete;
  Reaper& operator=(const Reaper&) = delete;

  static Reaper& instance() {
    static Reaper* reaper = new Reaper();  // deliberately never freed, see above
    return *reaper;
  }

  void adopt(pid_t pid) {
    int pidfd = wake_fd_ < 0 ? -1 : open_pidfd(pid);
    if (pidfd < 0) {
      wait_on_own_thread(pid);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      children_.push_back({pid, pidfd});
    }
    const std::uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof one);
  }

 private:
  // Through the system call: this C library's header declares the wrapper without C
  // linkage, so C++ code cannot link against it.
  static int open_pidfd(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  }

  struct Child {
    pid_t pid;
    int pidfd;
  };

  Reaper() {
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) return;
    try {
      std::thread([this] { run(); }).detach();
    } catch (const std::system_error&) {
      close(wake_fd_);
      wake_fd_ = -1;
    }
  }

  // Without pidfds (or without the reaper thread) each process gets a waiting thread of
  // its own. If even that cannot start, the process is left unreaped: speaking matters
  // more than one zombie.
  static void wait_on_own_thread(pid_t pid) {
    try {
      std::thread([pid] {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    } catch (const std::system_error&) {
    }
  }

  void run() {
    std::vector<pollfd> fds;
    for (;;) {
      fds.assign(1, pollfd{wake_fd_, POLLIN, 0});
      {
        std::lock_guard lock(mutex_);
        for (const Child& child : children_) fds.push_back({child.pidfd, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), -1) < 0) continue;  // EINTR
      if (fds[0].revents != 0) {
        std::uint64_t count;
        (void)!read(wake_fd_, &count, sizeof count);
      }
      std::lock_guard lock(mutex_);
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        for (auto it = children_.begin(); it != children_.end(); ++it) {
          if (it->pidfd != fds[i].fd) continue;
          while (waitpid(it->pid, nullptr, 0) < 0 && errno == EINTR) {
          }
          close(it->pidfd);
          children_.erase(it);
          break;
        }
      }
    }
  }

  int wake_fd_ = -1;
  std::mutex mutex_;
  std::vector<Child> children_;
};

// Starts a program found through PATH with this argument vector (program name first).
std::expected<pid_t, std::string> start(const std::vector<std::string>& argv, bool quiet) {
  auto pid = spawn_program(argv, {.search_path = true, .quiet = quiet});
  if (!pid) return std::unexpected(platform::os::os_error_text(pid.error()));
  return *pid;
}

// The child's wait status, or none when waiting failed.
std::optional<int> wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return status;
}

// Runs "spd-say -C" and waits for it; its outcome does not matter.
void cancel_speech() {
  auto pid = start({std::string(kSpeechTool), kCancelOption}, false);
  if (pid) (void)wait_for(*pid);
}

// The byte length of the first max_characters scalar values of a UTF-8 text. A malformed
// sequence counts as one character, as far as it reaches.
std::size_t prefix_bytes(std::string_view text, std::size_t max_characters) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t offset = 0;
  for (std::size_t count = 0; count < max_characters && offset < length; ++count) {
    UChar32 c;
    U8_NEXT(bytes, offset, length, c);
  }
  return static_cast<std::size_t>(offset);
}

bool is_all_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t offset = 0; offset < length;) {
    UChar32 c;
    U8_NEXT(bytes, offset, length, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return false;
  }
  return true;
}

// The language part of a tag: what comes before its first "-" or "_", maybe nothing.
std::string_view language_part(std::string_view lang) {
  return lang.substr(0, lang.find_first_of("-_"));
}

// Touched only by the event-loop thread, which runs every speech command.
bool tts_probed = false;
bool tts_present = false;

}  // namespace

std::optional<std::string> tts_backend() {
  auto pid = start({kWhich, std::string(kSpeechTool)}, true);
  if (!pid) return std::nullopt;
  const std::optional<int> status = wait_for(*pid);
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  return std::string(kSpeechTool);
}

std::expected<bool, std::string> tts_available() {
  if (!tts_probed) {
    tts_present = tts_backend().has_value();
    tts_probed = true;
  }
  return tts_present;
}

std::expected<void, std::string> tts_stop() {
  if (tts_backend()) cancel_speech();
  return {};
}

std::expected<void, std::string> tts_speak(std::string_view text,
                                           std::optional<std::string_view> lang,
                                           std::optional<float> rate) {
  if (!tts_backend()) return std::unexpected(std::string(kNoTtsBackend));

  const std::string_view cut = text.substr(0, prefix_bytes(text, kMaxSpokenCharacters));
  if (is_all_white_space(cut)) return {};

  cancel_speech();

  std::vector<std::string> argv = {std::string(kSpeechTool), "-r",
                                   speech_rate_arg(rate.value_or(1.0f))};
  if (lang) {
    argv.emplace_back("-l");
    argv.emplace_back(language_part(*lang));
  }
  argv.emplace_back("--");  // whatever the text starts with, it is never an option
  argv.emplace_back(cut);

  auto pid = start(argv, true);
  if (!pid) return std::unexpected(pid.error());
  Reaper::instance().adopt(*pid);
  return {};
}

std::string speech_rate_arg(float rate) {
  // NaN cannot come from a page (JSON has none); it is taken as the normal rate.
  if (std::isnan(rate)) rate = 1.0f;
  if (rate < 0.1f) rate = 0.1f;
  if (rate > 2.0f) rate = 2.0f;
  const float v = (rate - 1.0f) * 100.0f;
  auto value = static_cast<std::int32_t>(std::round(v));  // halves away from zero
  if (value < -100) value = -100;
  if (value > 100) value = 100;
  return std::to_string(value);
}

namespace wv = platform::webview;

wv::Answer tts_available(wv::Invocation&) { return wv::to_answer(tts_available()); }

wv::Answer tts_stop(wv::Invocation&) { return wv::to_answer(tts_stop()); }

// The text and the language go to the speech tool as program arguments.
wv::Answer tts_speak(wv::Invocation& call) {
  auto text = wv::read_program_argument(call, "text");
  if (!text) return std::unexpected(text.error());
  auto lang = wv::read_optional_program_argument(call, "lang");
  if (!lang) return std::unexpected(lang.error());
  auto rate = wv::read_optional_single(call, "rate", 1.0f);
  if (!rate) return std::unexpected(rate.error());
  std::optional<std::string_view> lang_view;
  if (*lang) lang_view = **lang;
  return wv::to_answer(tts_speak(*text, lang_view, *rate));
}

}  // namespace kesta
