#include "tests/support/processes.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test_support {
namespace {

struct Entry {
  pid_t pid;
  char state;
  pid_t parent;
};

std::vector<Entry> process_table() {
  std::vector<Entry> table;
  for (const auto& dir : std::filesystem::directory_iterator("/proc")) {
    std::string name = dir.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(dir.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    Entry entry{static_cast<pid_t>(std::stoi(name)), '?', 0};
    rest >> entry.state >> entry.parent;
    table.push_back(entry);
  }
  return table;
}

}  // namespace

std::vector<pid_t> child_processes(pid_t parent, bool zombies) {
  std::vector<pid_t> children;
  for (const Entry& e : process_table()) {
    if (e.parent == parent && (zombies || e.state != 'Z')) children.push_back(e.pid);
  }
  return children;
}

std::vector<pid_t> descendant_processes(pid_t root, bool zombies) {
  const std::vector<Entry> table = process_table();
  std::vector<pid_t> all, pending{root};
  while (!pending.empty()) {
    const pid_t parent = pending.back();
    pending.pop_back();
    for (const Entry& e : table) {
      if (e.parent == parent && (zombies || e.state != 'Z')) {
        all.push_back(e.pid);
        pending.push_back(e.pid);
      }
    }
  }
  return all;
}

int zombie_children(pid_t parent) {
  int zombies = 0;
  for (const Entry& e : process_table()) {
    if (e.state == 'Z' && e.parent == parent) ++zombies;
  }
  return zombies;
}

std::vector<std::string> command_line(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> argv;
  std::string item;
  while (std::getline(file, item, '\0')) argv.push_back(item);
  return argv;
}

std::string executable_of(pid_t pid) {
  std::error_code error;
  auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return error ? std::string() : target.string();
}

}  // namespace test_support
