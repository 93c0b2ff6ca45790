// The footprint benchmark's view of processes: starting and stopping them, and reading the
// memory of a process tree and the CPU time of one process from /proc.
#pragma once

#include <glib.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tolvenar::bench {

void say(const std::string& text);

// Polls `done` every 100 ms until it holds or `timeout` has passed.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// One kind of process of a tree: the program's own (native), its web processes, its network
// process, anything else.
struct Part {
  double pss_mib = 0;
  double uss_mib = 0;
  // Of the USS, the pages the process wrote. The rest of the USS is clean pages of files
  // (libraries, fonts) that no other process maps at the moment: they turn shared when another
  // program on the machine maps the same file, so only this part is the tree's own whatever
  // else runs.
  double dirty_mib = 0;
  double anon_mib = 0;  // anonymous memory resident (heap, JS heap, pixels), not file-backed
  int count = 0;
};

struct Memory {
  double pss_mib = 0;
  double uss_mib = 0;
  double dirty_mib = 0;
  std::map<std::string, Part> parts;  // by kind
};

// The process and all its descendants, the root first.
std::vector<pid_t> process_tree(pid_t root);

// The memory of the tree as /proc/PID/smaps_rollup gives it, by kind of process.
Memory tree_memory(pid_t root);

// The tree's memory once it has settled: after `settle`, the median of three readings a
// second apart (each total its own median; the parts those of the reading with the median
// PSS).
Memory settled_memory(pid_t root, std::chrono::seconds settle);

double median(std::vector<double> values);

// User plus system CPU time of one process, in seconds.
double cpu_seconds(pid_t pid);

// A child process whose error output goes to stderr.txt in its working folder. It dies with
// the benchmark; stopping it kills its whole tree.
class Process {
 public:
  Process(std::vector<std::string> argv, const std::vector<std::string>& env,
          const std::filesystem::path& folder);
  ~Process() { stop(); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  pid_t pid() const { return pid_; }
  bool alive() const;
  void stop();

 private:
  GPid pid_ = 0;
};

// The program's windows as X lists them: how many top-level windows carry each title.
std::string windows_on_screen();

}  // namespace tolvenar::bench
