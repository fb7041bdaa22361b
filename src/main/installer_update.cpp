#include "src/main/installer_update.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "config/build_settings.h"
#include "platform/base/base64.h"
#include "platform/base/os_error.h"
#include "platform/base/panic.h"
#include "platform/base/reaper.h"
#include "platform/base/text.h"
#include "platform/base/write_all.h"
#include "platform/http/signature.h"
#include "platform/runtime/blocking_pool.h"
#include "platform/url/text.h"
#include "platform/webview/arguments.h"
#include "platform/webview/events.h"
#include "platform/webview/main_thread.h"
#include "src/main/spawn.h"

namespace kesta {
namespace {

namespace fs = std::filesystem;
namespace wv = platform::webview;

constexpr auto kExitDelay = std::chrono::milliseconds(900);
constexpr std::string_view kNoSlotSuffix = ": the update record is not registered";

// Closes a descriptor when it goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now; the error text when closing failed.
  std::expected<void, std::string> close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return std::unexpected(platform::base::os_error_text(errno));
    return {};
  }

 private:
  int fd_;
};

bool ends_with_any(std::string_view text, std::initializer_list<std::string_view> endings) {
  for (std::string_view e : endings) {
    if (text.ends_with(e)) return true;
  }
  return false;
}

// The download folder, created when missing, opened without following a link at its
// last step, and checked to be this user's own with no access for anyone else: a
// shared temporary directory lets other users plant a folder or a link of that name.
std::expected<Fd, std::string> open_private_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder.parent_path(), error);
  if (error) return std::unexpected(platform::base::os_error_text(error));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(platform::base::os_error_text(errno));
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ELOOP || errno == ENOTDIR) return std::unexpected(std::string(kUnsafeFolder));
    return std::unexpected(platform::base::os_error_text(errno));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(platform::base::os_error_text(errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return std::unexpected(std::string(kUnsafeFolder));
  if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0)
    return std::unexpected(platform::base::os_error_text(errno));
  return fd;
}

// An empty file `name` in the folder: an earlier file of that name is replaced by a new
// empty one rather than opened, so a link planted under the name is never followed.
std::expected<void, std::string> create_empty_file(const Fd& folder, const std::string& name) {
  if (::unlinkat(folder.get(), name.c_str(), 0) != 0 && errno != ENOENT)
    return std::unexpected(platform::base::os_error_text(errno));
  Fd file(::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file.valid()) return std::unexpected(platform::base::os_error_text(errno));
  return file.close();
}

std::expected<void, std::string> write_all(int fd, const std::uint8_t* bytes, std::size_t size) {
  auto written = platform::base::write_all(fd, {reinterpret_cast<const char*>(bytes), size});
  if (!written) return std::unexpected(platform::base::os_error_text(written.error()));
  return {};
}

// The decoded bytes of the chunk at hand, in a buffer kept from chunk to chunk so that a
// download does not fault in fresh pages for every piece; a buffer grown for an unusually
// large chunk is given back after it.
class ChunkBuffer {
 public:
  ChunkBuffer() = default;
  ~ChunkBuffer() { std::free(data_); }
  ChunkBuffer(const ChunkBuffer&) = delete;
  ChunkBuffer& operator=(const ChunkBuffer&) = delete;
  std::uint8_t* room(std::size_t size) {
    if (size > capacity_) {
      std::free(data_);
      data_ = static_cast<std::uint8_t*>(std::malloc(size));
      capacity_ = data_ ? size : 0;
    }
    return data_;
  }
  void trim() {
    if (capacity_ > kKeptBytes) {
      std::free(data_);
      data_ = nullptr;
      capacity_ = 0;
    }
  }

 private:
  static constexpr std::size_t kKeptBytes = std::size_t{4} << 20;
  std::uint8_t* data_ = nullptr;
  std::size_t capacity_ = 0;
};

// Room for the next chunk, reserved in the file on a thread of its own while the page
// makes and sends that chunk, so that appending it only copies its bytes: on a folder in
// memory, finding fresh pages for the file costs more than the copy itself. The file's
// size stays what was appended (the room lies past its end); a reservation that fails, or
// comes too late, changes nothing but the time the next write takes. One at a time: while
// one is pending, no other is asked for.
class RoomAhead {
 public:
  // At most this much room ahead of what was appended.
  static constexpr std::uint64_t kMaxBytes = std::uint64_t{8} << 20;

  void reserve(const fs::path& path, std::uint64_t offset, std::uint64_t length) {
    if (length == 0) return;
    {
      std::lock_guard lock(mutex_);
      if (pending_) return;
      pending_ = true;
    }
    (void)pool_.spawn_blocking([this, path, offset, length] {
      if (Fd file(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC)); file.valid()) {
        (void)::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(length));
      }
      done();
    });
  }

  // Waits for a pending reservation: the file is then open for writing nowhere, which
  // starting it as a program needs (else that fails with "Text file busy").
  void settle() {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [this] { return !pending_; });
  }

 private:
  void done() {
    std::lock_guard lock(mutex_);
    pending_ = false;
    settled_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable settled_;
  bool pending_ = false;
  platform::runtime::BlockingPool pool_{1};
};

RoomAhead& room_ahead() {
  static RoomAhead room;
  return room;
}

// The room to reserve after a chunk of `chunk` bytes: as much again, no more than is
// still to come when the page gave a total, and at most RoomAhead::kMaxBytes.
std::uint64_t room_after(std::uint64_t chunk, std::uint64_t received, std::uint64_t total) {
  std::uint64_t room = std::min(chunk, RoomAhead::kMaxBytes);
  if (total != 0) room = received < total ? std::min(room, total - received) : 0;
  return room;
}

// A whole file mapped for reading, unmapped when it goes.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile() {
    if (data_ && data_ != MAP_FAILED) ::munmap(data_, size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::expected<void, std::string> open(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(platform::base::os_error_text(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(platform::base::os_error_text(errno));
    size_ = static_cast<std::size_t>(info.st_size);
    if (size_ == 0) return {};
    data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (data_ == MAP_FAILED) return std::unexpected(platform::base::os_error_text(errno));
    return {};
  }
  const unsigned char* data() const {
    return data_ && data_ != MAP_FAILED ? static_cast<const unsigned char*>(data_) : nullptr;
  }
  std::size_t size() const { return size_; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// Starts argv[0] (a path, or a name looked up on PATH), not waiting for it; a detached
// thread reaps it when it ends.
std::expected<void, std::string> start(const std::vector<std::string>& argv, bool search_path) {
  auto pid = spawn_program(argv, {.search_path = search_path, .quiet = true});
  if (!pid) return std::unexpected(platform::base::os_error_text(pid.error()));
  // Without a thread it is not reaped: it stays a zombie until the program ends, which it
  // is about to.
  (void)platform::base::reap_when_done(*pid);
  return {};
}

// The framework-supplied record, or the error the call is answered with.
std::expected<std::shared_ptr<UpdateSlot>, std::string> supplied_slot(const wv::Invocation& call) {
  auto slot = call.app.state<UpdateSlot>();
  if (!slot) return std::unexpected(call.command + std::string(kNoSlotSuffix));
  return slot;
}

}  // namespace

std::expected<std::string, std::string> clean_installer_name(std::string_view text) {
  const auto cut = text.find_last_of("/\\");
  if (cut != std::string_view::npos) text = text.substr(cut + 1);
  std::string name;
  for (char c : text) {
    const bool keep =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (keep) name += c;
  }
  const auto first = name.find_first_not_of('.');
  if (first == std::string::npos) return std::unexpected(std::string(kBadInstallerName));
  name = name.substr(first, name.find_last_not_of('.') - first + 1);
  if (name.size() > kMaxInstallerNameBytes) return std::unexpected(std::string(kBadInstallerName));
  return name;
}

std::int32_t progress_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  const double percent = static_cast<double>(received) / static_cast<double>(total) * 100.0;
  return static_cast<std::int32_t>(std::min(std::round(percent), 100.0));
}

std::string path_text(const fs::path& path) {
  return platform::url::encode_utf8(platform::url::decode_utf8(path.native()));
}

fs::path update_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  const fs::path base = tmpdir && *tmpdir ? fs::path(tmpdir) : fs::path("/tmp");
  return base / kUpdateFolderName;
}

std::expected<std::string, std::string> kesta_update_begin(UpdateSlot& slot, std::string_view filename,
                                                           std::optional<std::uint64_t> total) {
  auto name = clean_installer_name(filename);
  if (!name) return std::unexpected(name.error());
  if (!ends_with_any(platform::base::ascii_lower(*name), {".exe", ".msi", ".appimage", ".deb"})) {
    return std::unexpected(std::string(kUnsupportedInstallerKind));
  }
  const fs::path folder = update_folder();
  auto folder_fd = open_private_folder(folder);
  if (!folder_fd) return std::unexpected(folder_fd.error());
  if (auto created = create_empty_file(*folder_fd, *name); !created) return std::unexpected(created.error());

  const fs::path file = folder / *name;
  auto set = slot.with([&](UpdateRecord& record) {
    // A download the record described before is dropped; its file stays on disk.
    record = UpdateRecord{file, total.value_or(0), 0};
  });
  if (!set) return std::unexpected(set.error());
  return path_text(file);
}

std::expected<std::uint64_t, std::string> kesta_update_chunk(const wv::AppHandle& app, UpdateSlot& slot,
                                                             std::string_view data) {
  thread_local ChunkBuffer buffer;
  std::uint8_t* bytes = buffer.room(decoded_room(data.size()));
  if (!bytes) return std::unexpected(platform::base::os_error_text(ENOMEM));
  struct Trim {
    ChunkBuffer& buffer;
    ~Trim() { buffer.trim(); }
  } trim{buffer};
  const auto size = decode_chunk_into(data, bytes);
  if (!size) return std::unexpected(std::string(kBadBase64));

  struct Progress {
    std::uint64_t received;
    std::uint64_t total;
    fs::path path;
  };
  auto appended = slot.with([&](UpdateRecord& record) -> std::expected<Progress, std::string> {
    if (!record.path) return std::unexpected(std::string(kNoDownload));
    Fd file(::open(record.path->c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) return std::unexpected(platform::base::os_error_text(errno));
    if (auto written = write_all(file.get(), bytes, *size); !written) return std::unexpected(written.error());
    record.received += *size;
    (void)file.close();
    return Progress{record.received, record.total, *record.path};
  });
  if (!appended) return std::unexpected(appended.error());
  if (!*appended) return std::unexpected(appended->error());

  const Progress& now = **appended;
  room_ahead().reserve(now.path, now.received, room_after(*size, now.received, now.total));
  const std::int32_t percent = progress_percent(now.received, now.total);
  // A failure to send changes nothing: the bytes are on disk and counted.
  (void)wv::emit(app, kUpdateProgressEvent,
                 nlohmann::ordered_json{{"received", now.received}, {"total", now.total}, {"percent", percent}});
  return now.received;
}

std::expected<void, std::string> verify_installer_signature(const fs::path& file,
                                                            const std::vector<std::uint8_t>& signature,
                                                            std::string_view public_key_pem) {
  if (public_key_pem.empty()) return std::unexpected(std::string(kNoSigningKey));
  MappedFile content;
  if (auto opened = content.open(file); !opened) return std::unexpected(opened.error());

  const std::span<const std::uint8_t> bytes(content.data(), content.data() ? content.size() : 0);
  auto verified = platform::http::verify_signature(bytes, signature, public_key_pem);
  if (verified) return {};
  switch (verified.error().kind) {
    case platform::http::SignatureFailureKind::BadKey:
      return std::unexpected(std::string(kBadSigningKey));
    case platform::http::SignatureFailureKind::Invalid:
      return std::unexpected(std::string(kSignatureInvalid));
    case platform::http::SignatureFailureKind::Unavailable:
      break;
  }
  return std::unexpected(std::string(kSignatureUncheckable) + verified.error().text);
}

std::expected<void, std::string> launch_installer(const fs::path& path) {
  const std::string name = platform::base::ascii_lower(path_text(path.filename()));
  if (ends_with_any(name, {".exe", ".msi"})) return start({path.string(), "/S", "/UPDATE", "/R"}, false);
  if (name.ends_with(".appimage")) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) (void)::chmod(path.c_str(), 0755);
    return start({path.string()}, false);
  }
  return start({"xdg-open", path.string()}, true);
}

void exit_after_installer_start(wv::AppHandle app) {
  std::this_thread::sleep_for(kExitDelay);
  const bool delivered = wv::post_to_main([app] { app.request_exit(0); });
  // The loop has already ended: the main thread is in the framework's exit clean-up, or
  // past it. End here with 0 rather than leave the outcome to whatever follows.
  if (!delivered) std::_Exit(0);
}

std::expected<std::string, std::string> kesta_update_install(const wv::AppHandle& app, UpdateSlot& slot,
                                                             std::optional<std::string_view> signature,
                                                             std::string_view signing_key) {
  auto copied = slot.with([](UpdateRecord& record) -> std::expected<UpdateRecord, std::string> {
    if (!record.path) return std::unexpected(std::string(kNoDownload));
    return record;
  });
  if (!copied) return std::unexpected(copied.error());
  if (!*copied) return std::unexpected(copied->error());
  const UpdateRecord record = **copied;
  room_ahead().settle();

  struct stat info {};
  if (::stat(record.path->c_str(), &info) != 0 || info.st_size == 0 ||
      static_cast<std::uint64_t>(info.st_size) != record.received) {
    return std::unexpected(std::string(kIncompleteDownload));
  }
  if (record.total != 0 && record.total != record.received) return std::unexpected(std::string(kSizeMismatch));

  // Downloaded code runs only with the publisher's signature.
  if (signing_key.empty()) return std::unexpected(std::string(kNoSigningKey));
  if (!signature) return std::unexpected(std::string(kSignatureMissing));
  auto signature_bytes = decode_chunk_base64(*signature);
  if (!signature_bytes) return std::unexpected(std::string(kSignatureBadBase64));
  if (auto verified = verify_installer_signature(*record.path, *signature_bytes, signing_key); !verified) {
    return std::unexpected(verified.error());
  }

  if (auto launched = launch_installer(*record.path); !launched) {
    return std::unexpected(std::string(kStartFailedPrefix) + launched.error());
  }
  try {
    std::thread(exit_after_installer_start, app).detach();
  } catch (const std::system_error& error) {
    platform::base::panic(std::string("failed to spawn thread: ") + error.what());
  }
  return path_text(*record.path);
}

wv::Answer kesta_update_begin(wv::Invocation& call) {
  auto slot = supplied_slot(call);
  if (!slot) return std::unexpected(slot.error());
  auto filename = wv::read_text(call, "filename");
  if (!filename) return std::unexpected(filename.error());
  auto total = wv::read_optional_unsigned(call, "total");
  if (!total) return std::unexpected(total.error());
  return wv::to_answer(kesta_update_begin(**slot, *filename, *total));
}

wv::Answer kesta_update_chunk(wv::Invocation& call) {
  auto slot = supplied_slot(call);
  if (!slot) return std::unexpected(slot.error());
  // The text is decoded where the call holds it: a chunk is never copied.
  auto data = wv::read_text_in_place(call, "data");
  if (!data) return std::unexpected(data.error());
  return wv::to_answer(kesta_update_chunk(call.app, **slot, *data));
}

wv::Answer kesta_update_install(wv::Invocation& call) {
  auto slot = supplied_slot(call);
  if (!slot) return std::unexpected(slot.error());
  auto signature = wv::read_optional_text(call, "signature");
  if (!signature) return std::unexpected(signature.error());
  std::optional<std::string_view> signature_view;
  if (*signature) signature_view = **signature;
  return wv::to_answer(kesta_update_install(call.app, **slot, signature_view, build::kInstallerSigningKey));
}

}  // namespace kesta
