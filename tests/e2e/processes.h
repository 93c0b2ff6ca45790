// The processes of a program the tests started.
#pragma once

#include <sys/types.h>

#include <vector>

namespace tolvenar::e2e {

// Every process of the tree under `root` (root first), as /proc has them now.
std::vector<pid_t> process_tree(pid_t root);
// The web engine's page processes in that tree.
std::vector<pid_t> web_processes(pid_t root);

}  // namespace tolvenar::e2e
