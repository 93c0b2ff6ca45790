// A FIFO where the program expects a file, and a bounded wait for a call that must not block
// on it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <utility>

#include "support/waits.h"

namespace tolvenar::test_support {

// Makes a FIFO at `path` (the folders on the way too); throws when it cannot.
inline void make_fifo(const std::filesystem::path& path) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + path.string());
}

// Runs `call` on a thread of its own and gives its result when it returns within `bound`.
// When it does not (it hangs on the FIFO at `fifo`), a writer opens and closes the FIFO so
// that the call can end, and the result is none.
template <typename Call>
auto returns_within(Call call, const std::filesystem::path& fifo,
                    std::chrono::seconds bound = WAIT_BOUND) -> std::optional<decltype(call())> {
  auto result = std::async(std::launch::async, std::move(call));
  if (result.wait_for(bound) == std::future_status::ready) return result.get();
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  result.wait();
  return std::nullopt;
}

}  // namespace tolvenar::test_support
