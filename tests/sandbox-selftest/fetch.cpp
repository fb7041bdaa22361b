/*
 * Runs one blocking HTTP request with libcurl and returns its status, headers, body and error
 * text, with the seconds from the start to the end of the headers and to the first body bytes.
 * Both callbacks fill the result through one Progress while curl_easy_perform runs.
 */
#include "tests/sandbox-selftest/fetch.h"

#include <chrono>

namespace sandbox_selftest {

namespace {

struct Progress {
  Fetched* out;
  std::chrono::steady_clock::time_point start;
  double since_start() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* progress = static_cast<Progress*>(user);
  std::string line(data, size * count);
  // The blank line ends a header block. An interim 1xx response ends one too, so the last block's
  // time stays.
  if (line == "\r\n") {
    progress->out->headers_at = progress->since_start();
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    // "Content-Type: text/html\r\n" becomes the pair "Content-Type" and "text/html".
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    progress->out->headers.emplace_back(line.substr(0, colon), value);
  }
  // Any other count makes curl abort the transfer with a write error.
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* progress = static_cast<Progress*>(user);
  if (progress->out->body.empty()) progress->out->body_at = progress->since_start();
  progress->out->body.append(data, size * count);
  return size * count;
}

}  // namespace

Fetched fetch(const std::string& url, const FetchOptions& options) {
  Fetched out;
  Progress progress{&out, std::chrono::steady_clock::now()};
  CURL* curl = curl_easy_init();
  char error[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  for (const auto& header : options.headers) headers = curl_slist_append(headers, header.c_str());
  curl_slist* resolve = nullptr;
  for (const auto& entry : options.resolve) resolve = curl_slist_append(resolve, entry.c_str());

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.timeout_ms);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, options.method.c_str());
  if (!options.body.empty() || options.method == "POST") {
    // curl keeps this pointer without copying, so options.body has to stay unchanged until the
    // transfer ends. A POST with an empty body comes here too and sends length 0.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, options.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(options.body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &progress);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &progress);

  out.code = curl_easy_perform(curl);
  // Success gets a text here too, so code, not error, tells whether the transfer failed.
  out.error = error[0] ? error : curl_easy_strerror(out.code);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  char* type = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
  // The string belongs to the handle, so it is copied before the cleanup.
  if (type) out.content_type = type;

  curl_slist_free_all(resolve);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return out;
}

}  // namespace sandbox_selftest
