// A small TLS server on a thread of the test, for what a real web server will not do
// on purpose: stall the handshake, the headers or the body. It also records the exact
// bytes of each request. Certificate and key come from KESTA_TEST_CERT/KESTA_TEST_KEY.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

enum class Stall {
  None,       // answer with `reply` at once
  Handshake,  // accept the connection, never start TLS
  Headers,    // finish TLS, read the request, send nothing
  Body,       // send `reply` (headers and part of a body), then nothing more
};

// A listener on 127.0.0.1 whose thread hands each connection, one at a time, to `handle`
// together with a descriptor that becomes readable when the value goes, so that a handler
// that waits can stop. The thread is joined before the value is gone.
class AcceptLoop {
 public:
  using Handler = std::function<void(int connection, int wake)>;
  AcceptLoop(std::uint16_t port, Handler handle);
  AcceptLoop(const AcceptLoop&) = delete;
  AcceptLoop& operator=(const AcceptLoop&) = delete;
  ~AcceptLoop();

  bool listening() const { return listen_fd_ >= 0; }

 private:
  void run();

  Handler handle_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

class RawTlsServer {
 public:
  // `later`, when given, follows `reply` one second afterwards.
  RawTlsServer(std::uint16_t port, Stall stall, std::string reply, std::string later = {});
  RawTlsServer(const RawTlsServer&) = delete;
  RawTlsServer& operator=(const RawTlsServer&) = delete;
  ~RawTlsServer();

  bool listening() const { return loop_.listening(); }
  // The raw bytes of the requests received so far (head and body).
  std::vector<std::string> requests();

 private:
  void serve(int fd, int wake);

  Stall stall_;
  std::string reply_;
  std::string later_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  AcceptLoop loop_;  // last: its thread ends before the members it uses go
};

// A plain HTTP proxy that answers CONNECT and relays to 127.0.0.1 on the asked port.
class ConnectProxy {
 public:
  explicit ConnectProxy(std::uint16_t port);
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;
  ~ConnectProxy();

  bool listening() const { return loop_.listening(); }
  // The request lines seen, e.g. "CONNECT app.example:443 HTTP/1.1".
  std::vector<std::string> request_lines();

 private:
  void relay(int client, int wake);

  std::mutex mutex_;
  std::vector<std::string> lines_;
  AcceptLoop loop_;  // last: its thread ends before the members it uses go
};

}  // namespace test_support
