/*
 * Reads processes from /proc and starts and stops them for the footprint benchmark. process_tree
 * builds the descendant list from each process's parent field, and tree_memory sums smaps_rollup
 * over that list by kind of process. settled_memory waits and then combines three such readings.
 * Process spawns a child through GLib without reaping it, so alive and stop can wait on it
 * themselves, and stop kills the tree that process_tree finds.
 */
#include "processes.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tolvenar::bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void say(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  // The last check after the loop lets a condition that became true during the final sleep still
  // count.
  return done();
}

std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name in parentheses may itself hold spaces or ')', so the last ')' marks its end. A
    // process that vanished between listing and reading gives an empty text and is skipped.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    children[parent].push_back(std::stoi(name));
  }
  // Breadth-first: the vector grows while it is walked, so each appended child is visited in turn
  // and the root stays first.
  std::vector<pid_t> tree = {root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (pid_t child : children[tree[i]]) tree.push_back(child);
  }
  return tree;
}

namespace {

std::string kind_of(pid_t pid, pid_t root) {
  if (pid == root) return "native";
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string comm;
  std::getline(in, comm);
  // The kernel keeps 15 characters of a program's name.
  if (comm.rfind("WebKitWebProces", 0) == 0) return "web";
  if (comm.rfind("WebKitNetworkPr", 0) == 0) return "network";
  return "other";
}

}  // namespace

Memory tree_memory(pid_t root) {
  Memory memory;
  for (pid_t pid : process_tree(root)) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    // A process that exited since the tree was read has no file and is left out of both the parts
    // and the totals.
    if (!in) continue;
    Part& part = memory.parts[kind_of(pid, root)];
    ++part.count;
    std::string key;
    long value = 0;
    std::string unit;
    // Values are in kB, hence the division by 1024 for MiB. USS is Private_Clean plus
    // Private_Dirty, and every other line, the rollup header included, is skipped through its end.
    while (in >> key) {
      if (key == "Pss:" || key == "Private_Clean:" || key == "Private_Dirty:" ||
          key == "Anonymous:") {
        in >> value >> unit;
        const double mib = value / 1024.0;
        if (key == "Pss:") {
          part.pss_mib += mib;
        } else if (key == "Anonymous:") {
          part.anon_mib += mib;
        } else {
          part.uss_mib += mib;
          if (key == "Private_Dirty:") part.dirty_mib += mib;
        }
      } else {
        std::getline(in, unit);
      }
    }
  }
  // The totals leave out anonymous memory, which stays only in the parts.
  for (const auto& [kind, part] : memory.parts) {
    memory.pss_mib += part.pss_mib;
    memory.uss_mib += part.uss_mib;
    memory.dirty_mib += part.dirty_mib;
  }
  return memory;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // For example 1, 2, 3, 4 gives (2 + 3) / 2 = 2.5, and an odd count takes the middle value.
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Memory settled_memory(pid_t root, std::chrono::seconds settle) {
  std::this_thread::sleep_for(settle);
  std::vector<Memory> readings;
  std::vector<double> uss, dirty;
  for (int i = 0; i < 3; ++i) {
    readings.push_back(tree_memory(root));
    uss.push_back(readings.back().uss_mib);
    dirty.push_back(readings.back().dirty_mib);
    std::this_thread::sleep_for(1s);
  }
  std::sort(readings.begin(), readings.end(),
            [](const Memory& a, const Memory& b) { return a.pss_mib < b.pss_mib; });
  // The middle reading by PSS keeps its parts: for PSS of 100, 102 and 101 MiB it is the 101 one.
  // Its USS and dirty are then replaced by their own medians, which may come from other readings.
  Memory m = readings[1];
  m.uss_mib = median(uss);
  m.dirty_mib = median(dirty);
  return m;
}

double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  double ticks = 0;
  // Fields from the state on: utime and stime are the 12th and 13th after it.
  for (int i = 0; i < 13 && rest >> field; ++i) {
    if (i == 11 || i == 12) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

Process::Process(std::vector<std::string> argv, const std::vector<std::string>& env,
                 const fs::path& folder) {
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // execve needs non-const char*, so argv is taken by value and env is copied. Both must live
  // until g_spawn_async has run.
  std::vector<std::string> copy = env;
  for (auto& e : copy) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string log = (folder / "stderr.txt").string();
  GError* error = nullptr;
  if (!g_spawn_async(
          folder.c_str(), args.data(), envp.data(),
          static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
          [](gpointer path) {
            // This runs in the child before exec: the kernel sends it SIGKILL when the benchmark
            // dies, and its stderr is appended to the log.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (FILE* f = std::fopen(static_cast<const char*>(path), "a")) dup2(fileno(f), 2);
          },
          const_cast<char*>(log.c_str()), &pid_, &error)) {
    throw std::runtime_error(error ? error->message : "cannot start " + argv[0]);
  }
}

bool Process::alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

void Process::stop() {
  if (pid_ <= 0) return;
  // The tree is read before any kill, because once the root dies its children are reparented and
  // would no longer be found under it.
  const auto tree = process_tree(pid_);
  for (pid_t p : tree) kill(p, SIGKILL);
  // Only the root is a child of this process and can be waited for. Setting pid_ to 0 then makes a
  // second stop, as in the destructor, do nothing.
  waitpid(pid_, nullptr, 0);
  pid_ = 0;
}

std::string windows_on_screen() {
  std::string listing;
  if (FILE* pipe = popen("xwininfo -root -tree 2>/dev/null", "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) listing += buffer;
    pclose(pipe);
  }
  auto count = [&](const std::string& title) {
    std::size_t n = 0;
    // The quotes keep "Tolvenar" from matching "Tolvenar overlay". Without xwininfo the listing is
    // empty and both counts are 0.
    for (auto at = listing.find(title); at != std::string::npos; at = listing.find(title, at + 1))
      ++n;
    return std::to_string(n);
  };
  return "windows titled \"Tolvenar\": " + count("\"Tolvenar\"") +
         ", \"Tolvenar overlay\": " + count("\"Tolvenar overlay\"");
}

}  // namespace tolvenar::bench
