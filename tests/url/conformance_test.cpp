// The URL Standard's shared conformance data, read in place: every case parsed without a
// base address, and every host of the ToASCII table.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/url/url.h"

namespace {

using nlohmann::json;
namespace url = platform::url;

// The data is read in place from the shared folder beside the checkout; a missing file is
// named with where it was looked for and how to point the build elsewhere.
json load(const std::string& name) {
  const std::string path = std::string(URL_TESTDATA_DIR) + "/" + name;
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << "cannot read " << path
                         << ": the URL conformance data is read from testdata/wpt of the shared folder"
                            " beside the checkout; configure with -DKESTA_SHARED_DIR=<folder holding"
                            " testdata/> when it is elsewhere";
  return json::parse(in, nullptr, /*allow_exceptions=*/false);
}

struct Tally {
  int passed = 0;
  int total = 0;
};

TEST(UrlConformance, NoBaseCases) {
  const json cases = load("urltestdata.json");
  ASSERT_TRUE(cases.is_array());
  Tally tally;
  for (const auto& c : cases) {
    if (!c.is_object() || !c.contains("base") || !c["base"].is_null()) continue;
    ++tally.total;
    const std::string input = c["input"].get<std::string>();
    const auto parsed = url::parse(input);
    std::string miss;
    if (c.value("failure", false)) {
      if (parsed) miss = "parsed, but should fail: " + parsed->href();
    } else if (!parsed) {
      miss = "failed, expected " + c["href"].get<std::string>();
    } else {
      const std::pair<const char*, std::string> got[] = {
          {"href", parsed->href()},         {"protocol", parsed->protocol()}, {"username", parsed->username()},
          {"password", parsed->password()}, {"host", parsed->host()},         {"hostname", parsed->hostname()},
          {"port", parsed->port()},         {"pathname", parsed->pathname()}, {"search", parsed->search()},
          {"hash", parsed->hash()},         {"origin", parsed->origin()},
      };
      for (const auto& [field, value] : got) {
        if (c.contains(field) && c[field].get<std::string>() != value)
          miss += std::string(field) + " is \"" + value + "\", expected \"" + c[field].get<std::string>() + "\"; ";
      }
    }
    if (miss.empty()) {
      ++tally.passed;
    } else {
      ADD_FAILURE() << "input \"" << input << "\": " << miss;
    }
  }
  std::cout << "url suite: " << tally.passed << " of " << tally.total << " no-base cases passed\n";
  EXPECT_EQ(tally.total, 555);
}

// Each host goes into "https://<host>/x"; a null output means the address must not parse.
TEST(UrlConformance, ToAsciiHosts) {
  const json cases = load("toascii.json");
  ASSERT_TRUE(cases.is_array());
  Tally tally;
  for (const auto& c : cases) {
    if (!c.is_object()) continue;
    ++tally.total;
    const std::string input = c["input"].get<std::string>();
    const auto parsed = url::parse("https://" + input + "/x");
    std::string miss;
    if (c["output"].is_null()) {
      if (parsed) miss = "parsed, but should fail: " + parsed->href();
    } else {
      const std::string output = c["output"].get<std::string>();
      if (!parsed) {
        miss = "failed, expected " + output;
      } else if (parsed->host() != output || parsed->hostname() != output || parsed->pathname() != "/x" ||
                 parsed->href() != "https://" + output + "/x") {
        miss = "gave " + parsed->href() + ", expected host " + output;
      }
    }
    if (miss.empty()) {
      ++tally.passed;
    } else {
      ADD_FAILURE() << "host \"" << input << "\": " << miss;
    }
  }
  std::cout << "url suite: " << tally.passed << " of " << tally.total << " toascii cases passed\n";
  EXPECT_GT(tally.total, 0);
}

}  // namespace
