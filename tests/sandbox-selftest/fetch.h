// A plain libcurl client for the sandbox's own tests: verification on, the system bundle.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

namespace sandbox_selftest {

struct FetchOptions {
  std::string method = "GET";
  std::string body;
  std::vector<std::string> headers;  // "Name: value"
  std::vector<std::string> resolve;  // "host:port:address", for names outside the hosts file
  long timeout_ms = 20000;
};

struct Fetched {
  CURLcode code = CURLE_OK;
  std::string error;
  long status = 0;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  double headers_at = 0;  // seconds from the start to the end of the header block
  double body_at = 0;     // seconds from the start to the first body byte
};

Fetched fetch(const std::string& url, const FetchOptions& options = {});

}  // namespace sandbox_selftest
