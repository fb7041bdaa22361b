// Installer updates from the page: kesta_update_begin names the file and its size,
// kesta_update_chunk appends base64 pieces and reports progress to every page,
// kesta_update_install checks the file and the publisher's signature, starts the installer
// and ends the program 900 ms later.
#pragma once

#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/webview/app_handle.h"
#include "platform/webview/invoke.h"

namespace kesta {

inline constexpr std::string_view kUpdateProgressEvent = "kesta://update-progress";
inline constexpr std::string_view kUpdateFolderName = "kesta-update";
inline constexpr std::size_t kMaxInstallerNameBytes = 128;

inline constexpr std::string_view kBadInstallerName = "bad installer name";
inline constexpr std::string_view kUnsupportedInstallerKind = "unsupported installer kind";
inline constexpr std::string_view kStatePoisoned = "state poisoned";
inline constexpr std::string_view kBadBase64 = "bad base64";
inline constexpr std::string_view kNoDownload = "no download in progress";
inline constexpr std::string_view kIncompleteDownload = "incomplete download";
inline constexpr std::string_view kSizeMismatch = "size mismatch";
inline constexpr std::string_view kStartFailedPrefix = "Failed to start installer: ";
// The download folder exists but is a link, or another user's, so files in it could be
// swapped under the program.
inline constexpr std::string_view kUnsafeFolder = "unsafe update folder";
// Publisher signature of kesta_update_install (the page's optional `signature`: base64 of
// a detached signature over the whole file, made with the build's signing key).
inline constexpr std::string_view kNoSigningKey = "installer signature: this build has no signing key";
inline constexpr std::string_view kBadSigningKey = "installer signature: the build's signing key is unusable";
inline constexpr std::string_view kSignatureMissing = "installer signature: missing";
inline constexpr std::string_view kSignatureBadBase64 = "installer signature: bad base64";
inline constexpr std::string_view kSignatureInvalid = "installer signature: not valid";
// The signature checker (the TLS module) could not be loaded; the reason follows.
inline constexpr std::string_view kSignatureUncheckable = "installer signature: cannot be checked: ";

struct UpdateRecord {
  std::optional<std::filesystem::path> path;  // absent until the first successful begin
  std::uint64_t total = 0;                    // as the page gave it; 0: not given
  std::uint64_t received = 0;                 // bytes appended since the last begin
};

// The one installer download of the process, behind one mutex. Registered with the
// framework before the main window exists.
class UpdateSlot {
 public:
  UpdateSlot() = default;
  // Only for handing a fresh slot to the framework, before anyone shares it.
  UpdateSlot(UpdateSlot&& other) noexcept : record_(std::move(other.record_)) {}
  UpdateSlot& operator=(UpdateSlot&&) = delete;

  // Runs `work` on the record under the lock. "state poisoned" when an earlier holder
  // left by an exception while holding it.
  template <typename Work>
  auto with(Work&& work) -> std::expected<std::invoke_result_t<Work, UpdateRecord&>, std::string> {
    std::lock_guard lock(mutex_);
    if (poisoned_) return std::unexpected(std::string(kStatePoisoned));
    struct PoisonOnUnwind {
      bool& flag;
      int before = std::uncaught_exceptions();
      ~PoisonOnUnwind() {
        if (std::uncaught_exceptions() > before) flag = true;
      }
    } guard{poisoned_};
    if constexpr (std::is_void_v<std::invoke_result_t<Work, UpdateRecord&>>) {
      work(record_);
      return {};
    } else {
      return work(record_);
    }
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  UpdateRecord record_;
};

// The commands, after their parameters were read.
std::expected<std::string, std::string> kesta_update_begin(UpdateSlot& slot, std::string_view filename,
                                                           std::optional<std::uint64_t> total);
std::expected<std::uint64_t, std::string> kesta_update_chunk(const platform::webview::AppHandle& app, UpdateSlot& slot,
                                                             std::string_view data);
// `signing_key` is the PEM public key the installer must be signed with; empty: none.
std::expected<std::string, std::string> kesta_update_install(const platform::webview::AppHandle& app, UpdateSlot& slot,
                                                             std::optional<std::string_view> signature,
                                                             std::string_view signing_key);

// The page commands: the framework's download record first, then the page's arguments
// (begin: filename, then total, optional; chunk: data; install: signature, optional).
platform::webview::Answer kesta_update_begin(platform::webview::Invocation& call);
platform::webview::Answer kesta_update_chunk(platform::webview::Invocation& call);
platform::webview::Answer kesta_update_install(platform::webview::Invocation& call);

// The file name part, with only ASCII letters, digits, '-', '.', '_' kept and outer dots
// removed; "bad installer name" when empty or over 128 bytes.
std::expected<std::string, std::string> clean_installer_name(std::string_view text);
// Standard alphabet; blanks, TABs and line breaks skipped; the first '=' ends the text.
std::expected<std::vector<std::uint8_t>, std::string> decode_chunk_base64(std::string_view text);
// Room that decode_chunk_into needs for a text of `size` bytes: three bytes for every
// four characters begun, and eight to spare for its whole-word stores.
constexpr std::size_t decoded_room(std::size_t size) { return (size / 4 + 1) * 3 + 8; }
// The same rules straight from the text into `out`, which has decoded_room bytes: the
// decoded length, or none.
std::optional<std::size_t> decode_chunk_into(std::string_view text, std::uint8_t* out);
namespace detail {
// The same without the wide vectors, whatever the processor has (for the tests).
std::optional<std::size_t> decode_chunk_into_narrow(std::string_view text, std::uint8_t* out);
}  // namespace detail
// -1 without a total, else the rounded percentage, at most 100.
std::int32_t progress_percent(std::uint64_t received, std::uint64_t total);
// Text of a path, ill-formed UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);
// "kesta-update" in TMPDIR (when set and not empty), else in /tmp.
std::filesystem::path update_folder();

// Checks a detached signature over the file's bytes against a PEM public key: Ed25519 and
// Ed448 keys sign the bytes themselves, RSA and EC keys their SHA-256 digest.
std::expected<void, std::string> verify_installer_signature(const std::filesystem::path& file,
                                                            const std::vector<std::uint8_t>& signature,
                                                            std::string_view public_key_pem);

// Starts the installer by its kind (".exe"/".msi" with /S /UPDATE /R, ".appimage" made
// executable and run, anything else through xdg-open), without a shell; standard input
// and output on the null device. The operating system's error text on failure.
std::expected<void, std::string> launch_installer(const std::filesystem::path& path);

// Body of the thread started after a launch: 900 ms, then the end of the program with 0.
void exit_after_installer_start(platform::webview::AppHandle app);

}  // namespace kesta
