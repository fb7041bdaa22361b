#include "tests/origin/test_origin.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace test_origin {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// "Host: App.Kesta.Example:443" -> "app.kesta.example"; "[::1]:8443" -> "[::1]".
std::string host_without_port(std::string_view host) {
  if (host.starts_with('[')) {
    auto end = host.find(']');
    return lower(end == std::string_view::npos ? host : host.substr(0, end + 1));
  }
  return lower(host.substr(0, host.find(':')));
}

// Only a plain host name may pick a page folder.
bool is_folder_name(std::string_view host) {
  if (host.empty() || host == "." || host == ".." || host == "default") return false;
  return std::ranges::all_of(
      host, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'; });
}

// The request path as a relative file path, or nothing when it could leave the folder.
std::optional<std::filesystem::path> relative_file(const std::string& path) {
  char* decoded = g_uri_unescape_string(path.c_str(), "/");  // an encoded '/' is refused
  if (decoded == nullptr) return std::nullopt;
  std::string text(decoded);
  g_free(decoded);
  if (text.find('\0') != std::string::npos || text.find('\\') != std::string::npos) return std::nullopt;
  std::filesystem::path out;
  std::istringstream segments(text);
  std::string segment;
  while (std::getline(segments, segment, '/')) {
    if (segment.empty()) continue;
    if (segment == "." || segment == "..") return std::nullopt;
    out /= segment;
  }
  return out;
}

std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace

std::optional<std::string> Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (g_ascii_strcasecmp(key.c_str(), std::string(name).c_str()) == 0) return value;
  }
  return std::nullopt;
}

std::filesystem::path default_pages_dir() { return TEST_ORIGIN_PAGES_DIR; }

std::string mime_type_for(const std::filesystem::path& file) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
  };
  const std::string ext = lower(file.extension().string());
  if (ext.empty()) return "text/html; charset=utf-8";
  auto it = kTypes.find(ext);
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

struct Origin::State {
  // Set before the thread starts, read-only afterwards.
  Options options;

  mutable std::mutex mutex;
  std::condition_variable received;
  std::vector<Request> log;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<Handler>> routes;  // (host, path)

  // Owned by the origin thread.
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  std::uint16_t https_port = 0;
  std::uint16_t http_port = 0;

  std::shared_ptr<Handler> find_route(const std::string& host, const std::string& path) const {
    std::lock_guard lock(mutex);
    if (auto it = routes.find({host, path}); it != routes.end()) return it->second;
    if (auto it = routes.find({"", path}); it != routes.end()) return it->second;
    return nullptr;
  }

  Response serve_file(const Request& request) const {
    auto relative = relative_file(request.path);
    if (!relative) return {.status = 403, .headers = {{"Content-Type", "text/plain"}}, .body = "forbidden\n"};
    std::vector<std::filesystem::path> roots;
    if (is_folder_name(request.host)) roots.push_back(options.pages / request.host);
    roots.push_back(options.pages / "default");
    for (const auto& root : roots) {
      auto file = root / *relative;
      std::error_code ec;
      if (std::filesystem::is_directory(file, ec)) {
        file /= "index.html";
      } else if (request.path.ends_with('/')) {
        continue;  // a file is no folder
      }
      if (!std::filesystem::is_regular_file(file, ec)) continue;
      if (auto content = read_file(file)) {
        return {.status = 200,
                .headers = {{"Content-Type", mime_type_for(file)}, {"Cache-Control", "no-store"}},
                .body = std::move(*content)};
      }
    }
    return {.status = 404, .headers = {{"Content-Type", "text/plain"}}, .body = "not found\n"};
  }
};

namespace {

// A message held back by a delay; the client may go away meanwhile.
struct Pending {
  SoupServerMessage* message;
  Response response;
  bool finished = false;
  gulong finished_handler = 0;
};

void set_headers(SoupServerMessage* message, const Response& response) {
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
}

void send_complete(SoupServerMessage* message, const Response& response) {
  set_headers(message, response);
  soup_server_message_set_status(message, response.status, nullptr);
  const char* given = soup_message_headers_get_one(soup_server_message_get_response_headers(message), "Content-Type");
  std::string type = given ? given : (response.body.empty() ? "" : "application/octet-stream");
  soup_server_message_set_response(message, type.empty() ? nullptr : type.c_str(), SOUP_MEMORY_COPY,
                                   response.body.data(), response.body.size());
}

void on_finished(SoupServerMessage*, gpointer data) { static_cast<Pending*>(data)->finished = true; }

void release(Pending* pending) {
  if (pending->finished_handler != 0) g_signal_handler_disconnect(pending->message, pending->finished_handler);
  g_object_unref(pending->message);
  delete pending;
}

Pending* hold(SoupServerMessage* message, Response response) {
  auto* pending = new Pending{message, std::move(response)};
  g_object_ref(message);
  pending->finished_handler = g_signal_connect(message, "finished", G_CALLBACK(on_finished), pending);
  return pending;
}

void after(GMainContext* context, std::chrono::milliseconds delay, GSourceFunc callback, Pending* pending) {
  GSource* source = g_timeout_source_new(static_cast<guint>(delay.count()));
  g_source_set_callback(source, callback, pending, nullptr);
  g_source_attach(source, context);
  g_source_unref(source);
}

gboolean send_body_later(gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (!pending->finished) {
    SoupMessageBody* body = soup_server_message_get_response_body(pending->message);
    soup_message_body_append(body, SOUP_MEMORY_COPY, pending->response.body.data(), pending->response.body.size());
    soup_message_body_complete(body);
    soup_server_message_unpause(pending->message);
  }
  release(pending);
  return G_SOURCE_REMOVE;
}

void send_headers_then_body(SoupServerMessage* message, Response response, GMainContext* context) {
  set_headers(message, response);
  soup_message_headers_set_encoding(soup_server_message_get_response_headers(message), SOUP_ENCODING_CHUNKED);
  soup_server_message_set_status(message, response.status, nullptr);
  auto delay = response.body_delay;
  after(context, delay, send_body_later, hold(message, std::move(response)));
}

gboolean send_later(gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (!pending->finished) {
    if (pending->response.body_delay.count() > 0) {
      send_headers_then_body(pending->message, std::move(pending->response), g_main_context_get_thread_default());
    } else {
      send_complete(pending->message, pending->response);
    }
    soup_server_message_unpause(pending->message);
  }
  release(pending);
  return G_SOURCE_REMOVE;
}

Request read_request(SoupServerMessage* message) {
  Request request;
  GUri* uri = soup_server_message_get_uri(message);
  request.scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
  request.method = soup_server_message_get_method(message);
  request.path = g_uri_get_path(uri);
  request.query = g_uri_get_query(uri) ? g_uri_get_query(uri) : "";
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
  soup_message_headers_foreach(
      headers,
      [](const char* name, const char* value, gpointer data) {
        static_cast<Headers*>(data)->emplace_back(name, value);
      },
      &request.headers);
  const char* host = soup_message_headers_get_one(headers, "Host");
  request.host = host_without_port(host ? host : (g_uri_get_host(uri) ? g_uri_get_host(uri) : ""));
  SoupMessageBody* body = soup_server_message_get_request_body(message);
  GBytes* bytes = soup_message_body_flatten(body);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  request.body.assign(data ? data : "", size);
  g_bytes_unref(bytes);
  return request;
}

void on_request(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
  auto* state = static_cast<Origin::State*>(data);
  Request request = read_request(message);

  Response response;
  if (auto handler = state->find_route(request.host, request.path)) {
    response = (*handler)(request);
  } else {
    response = state->serve_file(request);
  }
  if (state->options.on_request) state->options.on_request(request, response.status);

  {
    std::lock_guard lock(state->mutex);
    state->log.push_back(std::move(request));
  }
  state->received.notify_all();

  if (response.delay.count() > 0) {
    soup_server_message_pause(message);
    auto delay = response.delay;
    after(state->context, delay, send_later, hold(message, std::move(response)));
  } else if (response.body_delay.count() > 0) {
    send_headers_then_body(message, std::move(response), state->context);
  } else {
    send_complete(message, response);
  }
}

std::string error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

std::uint16_t port_of(SoupServer* server, const char* scheme) {
  std::uint16_t port = 0;
  GSList* uris = soup_server_get_uris(server);
  for (GSList* it = uris; it != nullptr; it = it->next) {
    auto* uri = static_cast<GUri*>(it->data);
    if (g_strcmp0(g_uri_get_scheme(uri), scheme) == 0) port = static_cast<std::uint16_t>(g_uri_get_port(uri));
  }
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return port;
}

bool listen_on(SoupServer* server, std::uint16_t port, SoupServerListenOptions how, GError** error) {
  GInetAddress* loopback = g_inet_address_new_from_string("127.0.0.1");
  GSocketAddress* address = g_inet_socket_address_new(loopback, port);
  gboolean ok = soup_server_listen(server, address, how, error);
  g_object_unref(address);
  g_object_unref(loopback);
  return ok;
}

// The thread's whole life: set up, report, serve until asked to stop, tear down.
void serve(Origin::State* state, std::promise<std::expected<void, std::string>> ready) {
  GMainContext* context = state->context;
  g_main_context_push_thread_default(context);

  auto fail = [&](std::string text) {
    g_main_context_pop_thread_default(context);
    ready.set_value(std::unexpected(std::move(text)));
  };

  std::string cert = state->options.cert_file.string();
  std::string key = state->options.key_file.string();
  if (cert.empty()) cert = std::getenv("KESTA_TEST_CERT") ? std::getenv("KESTA_TEST_CERT") : "";
  if (key.empty()) key = std::getenv("KESTA_TEST_KEY") ? std::getenv("KESTA_TEST_KEY") : "";
  if (cert.empty() || key.empty()) return fail("no certificate: KESTA_TEST_CERT and KESTA_TEST_KEY are not set");

  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_files(cert.c_str(), key.c_str(), &error);
  if (certificate == nullptr) return fail("cannot load the certificate: " + error_text(error));

  SoupServer* server = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "tls-certificate", certificate, nullptr));
  g_object_unref(certificate);
  soup_server_add_handler(server, nullptr, on_request, state, nullptr);

  if (!listen_on(server, state->options.https_port, SOUP_SERVER_LISTEN_HTTPS, &error)) {
    g_object_unref(server);
    return fail("cannot listen on 127.0.0.1:" + std::to_string(state->options.https_port) + ": " + error_text(error));
  }
  if (state->options.http_port && !listen_on(server, *state->options.http_port, SoupServerListenOptions{}, &error)) {
    soup_server_disconnect(server);
    g_object_unref(server);
    return fail("cannot listen on 127.0.0.1:" + std::to_string(*state->options.http_port) + ": " + error_text(error));
  }
  state->https_port = port_of(server, "https");
  state->http_port = port_of(server, "http");

  ready.set_value({});
  g_main_loop_run(state->loop);

  soup_server_disconnect(server);
  g_object_unref(server);
  // Let pending sources (held messages) release what they hold.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
}

}  // namespace

Origin::Origin() : state_(std::make_shared<State>()) {}

Origin::~Origin() { stop(); }

std::expected<void, std::string> Origin::start(std::uint16_t https_port) {
  Options options;
  options.https_port = https_port;
  return start(options);
}

std::expected<void, std::string> Origin::start(const Options& options) {
  if (state_->thread.joinable()) return std::unexpected(std::string("already started"));
  state_->options = options;
  state_->context = g_main_context_new();
  state_->loop = g_main_loop_new(state_->context, FALSE);
  std::promise<std::expected<void, std::string>> ready;
  auto result = ready.get_future();
  state_->thread = std::thread(serve, state_.get(), std::move(ready));
  auto outcome = result.get();
  if (!outcome) stop();
  return outcome;
}

void Origin::stop() {
  if (state_->thread.joinable()) {
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        state_->loop, nullptr);
    g_source_attach(source, state_->context);
    g_source_unref(source);
    state_->thread.join();
  }
  if (state_->loop) g_main_loop_unref(state_->loop);
  if (state_->context) g_main_context_unref(state_->context);
  state_->loop = nullptr;
  state_->context = nullptr;
  state_->https_port = state_->http_port = 0;
}

std::uint16_t Origin::https_port() const { return state_->https_port; }
std::uint16_t Origin::http_port() const { return state_->http_port; }

void Origin::route(std::string path, Handler handler, std::string host) {
  std::lock_guard lock(state_->mutex);
  state_->routes[{lower(host), std::move(path)}] = std::make_shared<Handler>(std::move(handler));
}

std::vector<Request> Origin::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

void Origin::clear_requests() {
  std::lock_guard lock(state_->mutex);
  state_->log.clear();
}

std::optional<Request> Origin::wait_for_request(const std::function<bool(const Request&)>& match,
                                                std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  std::optional<Request> found;
  state_->received.wait_for(lock, timeout, [&] {
    auto it = std::ranges::find_if(state_->log, match);
    if (it != state_->log.end()) found = *it;
    return found.has_value();
  });
  return found;
}

}  // namespace test_origin
