/*
 * Accepts loopback connections on a background thread and plays either a TLS server with scripted
 * stalls or an HTTP proxy that tunnels to loopback. AcceptLoop passes each accepted descriptor and
 * the read end of a pipe to a handler, RawTlsServer::serve() or ConnectProxy::relay(), and closes
 * the descriptor when the handler returns. Handlers record what they received under a mutex,
 * because the test thread reads those lists while the loop runs. Destruction writes one byte to
 * the pipe; it is not read back, so the pipe stays readable and ends first a waiting handler and
 * then the accept loop.
 */
#include "tests/signin/raw_tls_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace test_support {
namespace {

int listen_on(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Tests open the same port again and again; without SO_REUSEADDR, bind() could fail while
  // connections of an earlier server linger in TIME_WAIT.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Waits until `fd` is readable or the wake pipe is; false when woken.
bool wait_readable(int fd, int wake) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0) {
  }
  // Only the wake pipe decides the answer: with both ready it is false, and a hang-up on `fd`
  // gives true, so that the caller's read reports the end.
  return (fds[1].revents & POLLIN) == 0;
}

SSL_CTX* server_context() {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  const char* cert = std::getenv("KESTA_TEST_CERT");
  const char* key = std::getenv("KESTA_TEST_KEY");
  if (context == nullptr || cert == nullptr || key == nullptr ||
      SSL_CTX_use_certificate_chain_file(context, cert) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, key, SSL_FILETYPE_PEM) != 1) {
    if (context) SSL_CTX_free(context);
    return nullptr;
  }
  return context;
}

// The length the head of a request announces for its body.
size_t content_length(const std::string& head) {
  std::string lower;
  for (char c : head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  // The 17 skipped characters are "\r\ncontent-length:", and `lower` has the same offsets as
  // `head`. strtoul() passes over the space and stops at the line's end, so "Content-Length: 26"
  // gives 26.
  return std::strtoul(head.c_str() + at + 17, nullptr, 10);
}

}  // namespace

AcceptLoop::AcceptLoop(std::uint16_t port, Handler handle) : handle_(std::move(handle)) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) return;
  listen_fd_ = listen_on(port);
  // The thread starts last, when the pipe and the listener it polls exist. If either failed, no
  // thread runs and listening() is false.
  if (listen_fd_ >= 0) thread_ = std::thread([this] { run(); });
}

AcceptLoop::~AcceptLoop() {
  if (thread_.joinable()) {
    [[maybe_unused]] auto w = ::write(wake_[1], "x", 1);
    thread_.join();
  }
  if (listen_fd_ >= 0) ::close(listen_fd_);
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

void AcceptLoop::run() {
  // One connection at a time is all the tests need.
  while (wait_readable(listen_fd_, wake_[0])) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    handle_(fd, wake_[0]);
    ::close(fd);
  }
}

// `loop_` is built after the other members, as its thread may call serve() before this constructor
// has returned.
RawTlsServer::RawTlsServer(std::uint16_t port, Stall stall, std::string reply, std::string later)
    : stall_(stall),
      reply_(std::move(reply)),
      later_(std::move(later)),
      loop_(port, [this](int fd, int wake) { serve(fd, wake); }) {}

RawTlsServer::~RawTlsServer() = default;

std::vector<std::string> RawTlsServer::requests() {
  std::lock_guard guard(mutex_);
  return requests_;
}

void RawTlsServer::serve(int fd, int wake_fd) {
  if (stall_ == Stall::Handshake) {
    // Hold the connection open without a word until the client gives up or we stop.
    char sink[4096];
    while (wait_readable(fd, wake_fd))
      if (::read(fd, sink, sizeof sink) <= 0) return;
    return;
  }
  SSL_CTX* context = server_context();
  if (context == nullptr) return;
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    std::string request;
    char buffer[4096];
    size_t head_end = std::string::npos;
    for (;;) {
      // With the blank line at offset 50 and a Content-Length of 26, the request is whole at 50 +
      // 4 + 26 = 80 bytes.
      if (head_end != std::string::npos && request.size() >= head_end + 4 + content_length(request.substr(0, head_end)))
        break;
      int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
      if (head_end == std::string::npos) head_end = request.find("\r\n\r\n");
    }
    {
      // Recorded before any reply goes out, so a client that has its reply finds the request in
      // requests().
      std::lock_guard guard(mutex_);
      requests_.push_back(request);
    }
    if (stall_ != Stall::Headers) SSL_write(ssl, reply_.data(), static_cast<int>(reply_.size()));
    if (!later_.empty()) {
      pollfd wake = {wake_fd, POLLIN, 0};
      // Zero means the second passed without a wake-up; when woken, `later_` is dropped.
      if (::poll(&wake, 1, 1000) == 0) SSL_write(ssl, later_.data(), static_cast<int>(later_.size()));
    }
    if (stall_ != Stall::None) {
      // Keep the connection open until the client closes it or the test ends.
      while (wait_readable(fd, wake_fd))
        if (SSL_read(ssl, buffer, sizeof buffer) <= 0) break;
    } else {
      SSL_shutdown(ssl);
    }
  }
  SSL_free(ssl);
  SSL_CTX_free(context);
}

ConnectProxy::ConnectProxy(std::uint16_t port) : loop_(port, [this](int client, int wake) { relay(client, wake); }) {}

ConnectProxy::~ConnectProxy() = default;

std::vector<std::string> ConnectProxy::request_lines() {
  std::lock_guard guard(mutex_);
  return lines_;
}

void ConnectProxy::relay(int client, int wake_fd) {
  // Read byte by byte so that nothing past the blank line is taken: the TLS bytes that follow
  // belong to the tunnel.
  std::string head;
  char ch;
  while (head.find("\r\n\r\n") == std::string::npos && ::read(client, &ch, 1) == 1) head += ch;
  std::string line = head.substr(0, head.find("\r\n"));
  {
    std::lock_guard guard(mutex_);
    lines_.push_back(line);
  }
  // "CONNECT host:port HTTP/1.1": everything goes to loopback on that port.
  auto space = line.find(' ');
  auto colon = line.rfind(':');
  if (!line.starts_with("CONNECT ") || space == std::string::npos || colon == std::string::npos) return;
  auto port = static_cast<std::uint16_t>(std::strtoul(line.c_str() + colon + 1, nullptr, 10));
  int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(upstream);
    return;
  }
  constexpr std::string_view kEstablished = "HTTP/1.1 200 Connection established\r\n\r\n";
  [[maybe_unused]] auto w = ::write(client, kEstablished.data(), kEstablished.size());
  char buffer[16384];
  for (;;) {
    pollfd fds[3] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) continue;
    if (fds[2].revents & POLLIN) break;
    // One direction moves per pass, the client first; data left on the other side makes the next
    // poll() return at once.
    int from = (fds[0].revents & (POLLIN | POLLHUP)) ? client : upstream;
    int to = from == client ? upstream : client;
    ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n <= 0 || ::write(to, buffer, static_cast<size_t>(n)) != n) break;
  }
  ::close(upstream);
}

}  // namespace test_support
