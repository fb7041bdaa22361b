/*
 * Gives the sign-in operation tests a second process that holds the device lock, a capture of
 * stderr, and helpers for the stamp file, the secret store and the test origin's replies. For the
 * lock, LockHolder starts the running program again with two extra environment variables. The copy
 * finds them in run_lock_holder_if_asked, which has to be called before the tests start, takes the
 * lock and reports one byte through a pipe. The constructor waits for that byte, so a test goes on
 * only when the lock is held or the attempt has failed.
 */
#include "tests/signin/operations_support.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "signin/src/device_lock.h"
#include "signin/src/secret_entry.h"

namespace ops_test {
namespace {

constexpr const char* kHoldDirVar = "KESTA_TEST_HOLD_LOCK_DIR";
constexpr const char* kHoldMsVar = "KESTA_TEST_HOLD_LOCK_MS";
// Both sides rely on this number: the child moves its pipe end here before exec, and the new
// program writes to it without being told.
constexpr int kReadyFd = 3;

}  // namespace

StderrCapture::StderrCapture() {
  // Pushes out text buffered earlier, so it goes to the old stderr and not into the capture.
  std::fflush(stderr);
  char pattern[] = "/tmp/signin-ops-stderr-XXXXXX";
  file_ = ::mkstemp(pattern);
  if (file_ < 0) return;
  ::unlink(pattern);
  saved_ = ::dup(STDERR_FILENO);
  ::dup2(file_, STDERR_FILENO);
}

StderrCapture::~StderrCapture() { (void)text(); }

// The first call ends the capture and restores stderr; later calls return the same text. The
// destructor uses it for the restoring alone.
std::string StderrCapture::text() {
  if (saved_ >= 0) {
    // Has to happen while stderr still points to the file, or buffered text would miss the
    // capture.
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
    ::lseek(file_, 0, SEEK_SET);
    // The rewind above is needed because duplicated descriptors share one offset, which stands at
    // the end of what was written.
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(file_, buffer, sizeof buffer)) > 0) text_.append(buffer, static_cast<size_t>(n));
    ::close(file_);
    file_ = -1;
  }
  return text_;
}

LockHolder::LockHolder(const std::string& dir, std::chrono::milliseconds hold) {
  int ready[2];
  if (::pipe(ready) != 0) return;
  // Everything the child needs is built before fork: it only execs.
  std::string dir_var = std::string(kHoldDirVar) + "=" + dir;
  std::string ms_var = std::string(kHoldMsVar) + "=" + std::to_string(hold.count());
  std::vector<std::string> env_texts;
  for (char** e = environ; *e != nullptr; ++e) env_texts.emplace_back(*e);
  env_texts.push_back(dir_var);
  env_texts.push_back(ms_var);
  std::vector<char*> env;
  // Pointers are taken only once env_texts is complete, since a growing vector moves its strings
  // and would leave earlier pointers dangling.
  for (auto& text : env_texts) env.push_back(text.data());
  env.push_back(nullptr);
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  char* argv[] = {self.data(), nullptr};

  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(ready[1], kReadyFd);
    ::execve(self.c_str(), argv, env.data());
    ::_exit(127);
  }
  ::close(ready[1]);
  char byte = 0;
  // If exec fails, the child exits with 127 and its pipe end closes, so read returns 0 and pid_ is
  // not set.
  ssize_t n = pid > 0 ? ::read(ready[0], &byte, 1) : -1;
  ::close(ready[0]);
  if (n == 1 && byte == 'y') {
    pid_ = pid;
  } else if (pid > 0) {
    ::waitpid(pid, nullptr, 0);
  }
}

LockHolder::~LockHolder() {
  // Waits until the child's hold time is over, so the lock is released before the test goes on.
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

// Returns only in a normal run. With both variables set it ends the process itself, and the exit
// code tells whether the lock was obtained.
void run_lock_holder_if_asked() {
  const char* dir = std::getenv(kHoldDirVar);
  const char* ms = std::getenv(kHoldMsVar);
  if (dir == nullptr || ms == nullptr) return;
  auto lock = signin::acquire_device_lock(dir, std::chrono::seconds(5));
  char byte = lock ? 'y' : 'n';
  [[maybe_unused]] ssize_t w = ::write(kReadyFd, &byte, 1);
  ::close(kReadyFd);
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(ms)));
  if (lock) signin::release_device_lock(*lock);
  ::_exit(lock ? 0 : 1);
}

// A file that can't be opened gives none, while an empty one gives an empty string, so tests can
// tell the two apart.
std::optional<std::string> stamp_text(const std::string& dir) {
  std::ifstream in(dir + "/signed-out-at", std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_stamp_text(const std::string& dir, const std::string& text) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/signed-out-at", std::ios::binary | std::ios::trunc) << text;
}

// Failures become the text "<error>", so a comparison with an expected value fails visibly instead
// of looking like a missing entry.
std::optional<std::string> stored_text(const signin::SigninContext& context) {
  auto entry = signin::open_secret_entry(context);
  if (!entry) return "<error>";
  auto text = entry->read_text();
  if (!text) return "<error>";
  return *text;
}

// The value goes in unescaped, here and in session_body, so a quote or backslash in it would break
// the JSON.
std::string ticket_body(const std::string& ticket) { return R"({"ticket":")" + ticket + R"("})"; }

std::string session_body(const std::string& user_id, const std::string& refresh) {
  return R"({"user":{"id":")" + user_id + R"(","name":"N"},"token":"session-access-token","refreshToken":")" + refresh +
         R"("})";
}

test_origin::Response json_reply(unsigned status, std::string body) {
  test_origin::Response response;
  response.status = status;
  response.headers = {{"Content-Type", "application/json"}};
  response.body = std::move(body);
  return response;
}

// The handlers keep their own copies of the replies, so each request to a path gets the same
// answer, however often it comes.
void route_sign_in(test_origin::Origin& origin, test_origin::Response ticket, test_origin::Response session) {
  origin.route("/api/sso/ticket", [ticket](const test_origin::Request&) { return ticket; });
  origin.route("/api/sso/client-session", [session](const test_origin::Request&) { return session; });
  origin.route("/api/auth/logout", [](const test_origin::Request&) { return json_reply(200, "{}"); });
}

std::vector<test_origin::Request> requests_to(const test_origin::Origin& origin, const std::string& path) {
  std::vector<test_origin::Request> out;
  for (auto& request : origin.requests())
    if (request.path == path) out.push_back(request);
  return out;
}

// False if the service can't be reached, if there is no default collection or if nothing was
// locked.
bool lock_default_collection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (service == nullptr) {
    g_clear_error(&error);
    return false;
  }
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  bool locked = false;
  if (collection != nullptr) {
    GList* objects = g_list_append(nullptr, collection);
    // The call returns how many objects it locked, so one is enough for the single collection in
    // the list.
    locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error) >= 1;
    // Frees only the list's nodes; the reference to the collection is given up separately on the
    // next line.
    g_list_free(objects);
    g_object_unref(collection);
  }
  g_clear_error(&error);
  g_object_unref(service);
  return locked;
}

}  // namespace ops_test
