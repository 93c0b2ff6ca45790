// The processes of a program a test started, as /proc has them now.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"

namespace tolvenar::test_support {

// Every process of the tree under `root` (root first).
inline std::vector<pid_t> process_tree(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // process, its parent
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // "pid (comm) state ppid ...": the command may hold spaces and parentheses.
    const std::string stat = read_file(entry.path() / "stat");
    const auto close = stat.rfind(')');
    int parent = 0;
    if (close != std::string::npos &&
        std::sscanf(stat.c_str() + close + 1, " %*c %d", &parent) == 1)
      parents.emplace_back(std::stoi(name), parent);
  }
  std::vector<pid_t> tree = {root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, parent] : parents) {
      if (parent == tree[i]) tree.push_back(pid);
    }
  }
  return tree;
}

// The web engine's page processes in that tree.
inline std::vector<pid_t> web_processes(pid_t root) {
  std::vector<pid_t> found;
  for (pid_t pid : process_tree(root)) {
    if (read_file("/proc/" + std::to_string(pid) + "/comm") == "WebKitWebProces\n")
      found.push_back(pid);
  }
  return found;
}

}  // namespace tolvenar::test_support
