// Reading and writing whole files in tests: outputs the code under test wrote, inputs a test
// lays down, and the fixtures (captured documents, shipped pages) a test cannot do without.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tolvenar::test_support {

// The whole file, byte for byte; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file that must be there: its whole text, or an exception naming it (which fails the test
// that asked for it).
inline std::string read_fixture(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the fixture " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string read_fixture(const std::filesystem::path& folder, std::string_view name) {
  return read_fixture(folder / name);
}

// Writes `bytes` as the whole file, making the folders on the way; throws when it cannot.
inline void write_file(const std::filesystem::path& file, std::string_view bytes) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace tolvenar::test_support
