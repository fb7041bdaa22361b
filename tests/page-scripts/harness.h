// Running the real program on a test page and reading what its pages report.
//
// Pages report by fetching "/speech/report?..." on their own host; the stand-in origin
// logs every request, and the reports are read back from that log in the order received.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/origin/test_origin.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace pagescript_test {

using Report = std::map<std::string, std::string>;  // the decoded query of one report
using Args = std::vector<std::string>;

inline constexpr auto kPatience = std::chrono::seconds(40);

// The program under test in a child process, ended and reaped when the value goes.
class Program : public test_support::ChildProcess {
 public:
  Program(const std::string& start_address, const std::string& path);
};

// A folder on the program's PATH with a stand-in speech tool that records the argument
// vector of every call, in the order the calls started. The system's "which" is linked
// into the folder too, so that the folder alone can be the whole PATH.
class SpeechToolStandIn {
 public:
  // Without the tool until install() when `installed` is false.
  explicit SpeechToolStandIn(bool installed = true);

  void install() const;

  // PATH for the program: this folder first, then the test's own PATH.
  std::string path() const;
  // PATH for the program: this folder alone, so that no other speech tool is found.
  std::string own_path() const;
  std::vector<Args> calls() const;
  // Waits until at least `count` calls were recorded.
  std::vector<Args> wait_for_calls(std::size_t count) const;

 private:
  test_support::TempDir folder_{"pagescript-tool"};
  std::filesystem::path root_ = folder_.path();
};

inline constexpr std::uint16_t kSecondPort = 8443;

// The stand-in origin on 127.0.0.1:443, and on kSecondPort for frames of another port,
// with the speech test pages and the report route.
class Site {
 public:
  Site();
  bool started() const { return started_; }
  const std::string& error() const { return error_; }

  // Serves `file` from the speech pages folder at `path` on every host and both ports.
  void serve(const std::string& path, const std::string& file);
  void serve_text(const std::string& path, std::string content_type, std::string body);

  // Reports in the order received: those of port 443, then those of kSecondPort.
  std::vector<Report> reports() const;
  // Every request received, one a line, for failure messages.
  std::string request_log() const;
  // Waits until the reports so far satisfy `done`; gives them either way.
  std::vector<Report> wait_for(const std::function<bool(const std::vector<Report>&)>& done) const;
  // Waits for a report with page=<page> (and the given fields).
  std::optional<Report> wait_for_page(const std::string& page, const Report& fields = {}) const;

 private:
  mutable test_origin::Origin origin_;
  mutable test_origin::Origin second_;
  bool started_ = false;
  std::string error_;
};

bool matches(const Report& report, const Report& fields);

}  // namespace pagescript_test
