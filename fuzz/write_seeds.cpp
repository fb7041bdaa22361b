// Writes the inputs of the URL conformance data as seed files: seeds/url/ gets every
// address and every host name behind "https://"; seeds/url_pattern/ pairs each host name
// with a pattern whose hostname is that name (the pattern target's line format).
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

using Shape = std::function<std::string(const std::string&)>;

bool write_inputs(const fs::path& data, const fs::path& folder, const std::string& tag, const Shape& shape) {
  std::ifstream in(data);
  nlohmann::json cases = nlohmann::json::parse(in, nullptr, false);
  if (!cases.is_array()) {
    std::cerr << "fuzz_write_seeds: " << data << " is not a JSON array\n";
    return false;
  }
  fs::create_directories(folder);
  std::set<std::string> seen;
  for (const auto& c : cases) {
    if (!c.is_object() || !c.contains("input") || !c["input"].is_string()) continue;
    const std::string text = shape(c["input"].get<std::string>());
    if (!seen.insert(text).second) continue;
    std::ofstream(folder / (tag + "-" + std::to_string(seen.size())), std::ios::binary) << text;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: fuzz_write_seeds WPT-FOLDER OUT-FOLDER\n";
    return 2;
  }
  const fs::path wpt = argv[1], out = argv[2];
  const bool ok =
      write_inputs(wpt / "urltestdata.json", out / "url", "wpt-url", [](const std::string& s) { return s; }) &&
      write_inputs(wpt / "toascii.json", out / "url", "wpt-host",
                   [](const std::string& s) { return "https://" + s + "/"; }) &&
      write_inputs(wpt / "toascii.json", out / "url_pattern", "wpt-host",
                   [](const std::string& s) { return "https://" + s + "/\nhttps\n\n\n" + s; });
  return ok ? 0 : 1;
}
