#include "tests/page-scripts/harness.h"

#include <unistd.h>

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace pagescript_test {
namespace {

// A file that can't be opened reads as an empty string, not as an error.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Pluses become spaces before unescaping, so an encoded plus survives: "a+b%2Bc" gives "a b+c".
// Text with a malformed escape comes back with only its pluses replaced.
std::string decode(const std::string& text) {
  std::string plus = text;
  std::replace(plus.begin(), plus.end(), '+', ' ');
  char* decoded = g_uri_unescape_string(plus.c_str(), nullptr);
  if (decoded == nullptr) return plus;
  std::string out(decoded);
  g_free(decoded);
  return out;
}

// Splits before decoding, so an encoded '&' or '=' stays inside its value. Only the first '='
// separates: "a=1&b&c=x=y" gives a="1", b="" and c="x=y". The last of repeated keys wins.
Report parse_query(const std::string& query) {
  Report out;
  std::stringstream pairs(query);
  std::string pair;
  while (std::getline(pairs, pair, '&')) {
    const auto eq = pair.find('=');
    if (eq == std::string::npos) out[decode(pair)] = "";
    else out[decode(pair.substr(0, eq))] = decode(pair.substr(eq + 1));
  }
  return out;
}

// This process's environment with PATH set to `path`, the English locale and no shared
// sign-in.
std::vector<std::string> program_environment(const std::string& path) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    const std::string name(entry.substr(0, entry.find('=')));
    // LANGUAGE and the LC_ variables take precedence over LANG, so leaving them in would defeat
    // the locale set below.
    if (name == "PATH" || name == "LANGUAGE" || name.starts_with("LC_") || name == "LANG") continue;
    env.emplace_back(entry);
  }
  env.push_back("PATH=" + path);
  env.push_back("LANG=C.UTF-8");
  env.push_back("KESTA_SHARED_SIGNIN=0");
  return env;
}

}  // namespace

// A subset test: further keys in the report are ignored, and empty `fields` match any report.
bool matches(const Report& report, const Report& fields) {
  for (const auto& [key, value] : fields) {
    auto it = report.find(key);
    if (it == report.end() || it->second != value) return false;
  }
  return true;
}

Program::Program(const std::string& start_address, const std::string& path)
    : ChildProcess({PAGESCRIPT_PROGRAM, start_address}, {.env = program_environment(path)}) {}

SpeechToolStandIn::SpeechToolStandIn(bool installed) {
  fs::create_directories(root_ / "bin");
  fs::create_directories(root_ / "calls");
  for (const char* folder : {"/usr/bin", "/bin"}) {
    std::error_code missing;
    // The error code keeps a lookup or link failure from throwing; the folder then simply has no
    // "which".
    if (fs::exists(fs::path(folder) / "which", missing)) {
      fs::create_symlink(fs::path(folder) / "which", root_ / "bin" / "which", missing);
      break;
    }
  }
  if (installed) install();
}

void SpeechToolStandIn::install() const {
  // Written aside and renamed into place, so the tool is never seen half written.
  const std::string calls = (root_ / "calls").string();
  const fs::path draft = root_ / ".spd-say";
  std::ofstream(draft) << "#!/bin/sh\n"
                          "n=$(/usr/bin/date +%s%N)\n"
                          "printf '%s\\0' \"$@\" > '"
                       << calls
                       << "/.part.'$n.$$\n"
                          "/usr/bin/mv '"
                       << calls << "/.part.'$n.$$ '" << calls << "/call.'$n.$$\n";
  fs::permissions(draft, fs::perms::owner_all);
  fs::rename(draft, root_ / "bin" / "spd-say");
}

std::string SpeechToolStandIn::path() const {
  const char* path = std::getenv("PATH");
  return (root_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin");
}

std::string SpeechToolStandIn::own_path() const { return (root_ / "bin").string(); }

std::vector<Args> SpeechToolStandIn::calls() const {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(root_ / "calls")) {
    // Skips ".part." files, whose calls are still being written.
    if (entry.path().filename().string().starts_with("call.")) files.push_back(entry.path());
  }
  // Directory order is unspecified; the nanosecond counts have equal length, so text order is time
  // order.
  std::sort(files.begin(), files.end());
  std::vector<Args> out;
  for (const fs::path& file : files) {
    const std::string bytes = read_file(file);
    Args args;
    std::size_t start = 0;
    // Each argument ends in a NUL, so empty ones are kept: "-l\0\0" gives "-l" and "".
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
      args.push_back(bytes.substr(start, end - start));
    }
    out.push_back(std::move(args));
  }
  return out;
}

// On timeout this returns the calls found so far, so callers must check the size themselves.
std::vector<Args> SpeechToolStandIn::wait_for_calls(std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (calls().size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return calls();
}

Site::Site() {
  for (test_origin::Origin* origin : {&origin_, &second_}) {
    origin->route("/speech/report", [](const test_origin::Request&) {
      test_origin::Response response;
      response.status = 204;
      // The wildcard lets pages of any origin fetch this route, and "no-store" keeps a repeated
      // report from being answered by a cache.
      response.headers = {{"Access-Control-Allow-Origin", "*"}, {"Cache-Control", "no-store"}};
      return response;
    });
  }
  serve("/speech/report.js", "report.js");
  auto started = origin_.start(443);
  // The second port is tried only after the first succeeds, so error_ holds the first failure.
  if (started) started = second_.start(kSecondPort);
  started_ = started.has_value();
  if (!started) error_ = started.error();
}

void Site::serve(const std::string& path, const std::string& file) {
  const std::string body = read_file(fs::path(PAGESCRIPT_PAGES) / file);
  const std::string type = test_origin::mime_type_for(file);
  serve_text(path, type, body);
}

void Site::serve_text(const std::string& path, std::string content_type, std::string body) {
  // The body is captured at registration, and each origin gets its own copy of the handler.
  auto handler = [content_type = std::move(content_type), body = std::move(body)](const test_origin::Request&) {
    test_origin::Response response;
    response.headers = {{"Content-Type", content_type}, {"Cache-Control", "no-store"}};
    response.body = body;
    return response;
  };
  origin_.route(path, handler);
  second_.route(path, handler);
}

std::string Site::request_log() const {
  std::string out;
  for (const test_origin::Request& request : origin_.requests()) {
    out += request.method + " " + request.scheme + "://" + request.host + request.path;
    if (!request.query.empty()) out += "?" + decode(request.query);
    out += "\n";
  }
  return out;
}

// "_host" is added to tell hosts apart. New reports on port 443 come before those of kSecondPort,
// so positions stay fixed only while the second port has none.
std::vector<Report> Site::reports() const {
  std::vector<Report> out;
  for (const test_origin::Origin* origin : {&origin_, &second_}) {
    for (const test_origin::Request& request : origin->requests()) {
      if (request.path != "/speech/report") continue;
      Report report = parse_query(request.query);
      report["_host"] = request.host;
      out.push_back(std::move(report));
    }
  }
  return out;
}

// `done` sees the first snapshot before any sleep, and the snapshot returned is the last one it
// judged.
std::vector<Report> Site::wait_for(const std::function<bool(const std::vector<Report>&)>& done) const {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  std::vector<Report> now = reports();
  while (!done(now) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    now = reports();
  }
  return now;
}

std::optional<Report> Site::wait_for_page(const std::string& page, const Report& fields) const {
  Report wanted = fields;
  wanted["page"] = page;
  auto find = [&](const std::vector<Report>& all) -> std::optional<Report> {
    for (const Report& report : all) {
      if (matches(report, wanted)) return report;
    }
    return std::nullopt;
  };
  // Searches the returned snapshot again, giving nullopt after a timeout. The earliest match wins,
  // including one left by a previous program run on this site.
  return find(wait_for([&](const std::vector<Report>& all) { return find(all).has_value(); }));
}

}  // namespace pagescript_test
