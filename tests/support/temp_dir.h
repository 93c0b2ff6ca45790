// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes: for one test, one fixture or one whole test program.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "support/files.h"

namespace tolvenar::test_support {

class TempDir {
 public:
  // The folder's name is `prefix`, a "-" and six random characters.
  explicit TempDir(std::string_view prefix = "tolvenar-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make " + pattern);
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const {
    return path_ / relative;
  }

  // Writes `bytes` to `relative` inside the folder, making the folders on the way; the file's
  // full path.
  std::filesystem::path write(const std::filesystem::path& relative, std::string_view bytes) const {
    const std::filesystem::path full = path_ / relative;
    write_file(full, bytes);
    return full;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tolvenar::test_support
