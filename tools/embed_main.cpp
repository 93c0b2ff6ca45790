// tolvenar-embed: turns the files of ui/ into the generated source of the embedded tables.
//
//   tolvenar-embed --root UI_DIR --window-icon ICO --out OUT.cpp FILE...
//
// Each FILE is keyed by its path below UI_DIR with a leading "/". HTML pages must keep the
// page contract (see prepare_page); a page that breaks it fails the build with the reason.
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/page_embed.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes. It throws if the file cannot be opened or if the stream
// reports a read error partway through.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return data;
}

// Writes to a ".tmp" sibling and then renames it over the target, so a failed write leaves the
// previous output in place. The stream is closed before the check, so a failed final flush is
// caught too.
void write_file(const fs::path& path, const std::string& data) {
  fs::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << data;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::rename(temporary, path);
}

// Any argument that is not one of the three flags is taken as an input. A repeated flag keeps its
// last value. A missing flag or no inputs prints the usage and returns 2.
int run(int argc, char** argv) {
  fs::path root, window_icon, output;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the following argument as the flag's value and advances i past it. A flag given last
    // throws.
    auto value = [&]() -> fs::path {
      if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--root") {
      root = value();
    } else if (arg == "--window-icon") {
      window_icon = value();
    } else if (arg == "--out") {
      output = value();
    } else {
      inputs.emplace_back(arg);
    }
  }
  if (root.empty() || window_icon.empty() || output.empty() || inputs.empty()) {
    std::cerr << "usage: tolvenar-embed --root UI_DIR --window-icon ICO --out OUT.cpp FILE...\n";
    return 2;
  }

  // Both paths go through weakly_canonical before comparison, so ".." segments and links do not
  // let an input escape the root. For example, UI_DIR/app/index.html becomes the key
  // "/app/index.html", while a path outside the root yields a relative path starting with ".." and
  // throws.
  const fs::path base = fs::weakly_canonical(root);
  std::vector<tolvenar::EmbeddedInput> files;
  for (const fs::path& input : inputs) {
    const fs::path relative = fs::weakly_canonical(input).lexically_relative(base);
    if (relative.empty() || *relative.begin() == "..") {
      throw std::runtime_error(input.string() + " is not inside " + root.string());
    }
    tolvenar::EmbeddedInput file;
    // generic_string gives forward slashes on every platform, so the keys do not depend on the
    // host system.
    file.key = std::string("/").append(relative.generic_string());
    std::string data = read_file(input);
    // Only keys ending in ".html" go through prepare_page. The prepared text replaces the file
    // data and its script hash is kept. A failure names the input and gives prepare_page's reason.
    if (file.key.ends_with(".html")) {
      tolvenar::Result<tolvenar::PreparedPage> page = tolvenar::prepare_page(data);
      if (!page.ok()) throw std::runtime_error(input.string() + ": " + page.error());
      tolvenar::PreparedPage prepared = std::move(page).value();
      file.data = std::move(prepared.text);
      file.script_hash = std::move(prepared.script_hash);
    } else {
      file.data = std::move(data);
    }
    files.push_back(std::move(file));
  }
  // The output is written only after every input has been read and prepared. The window icon is
  // passed to generate_source as raw bytes.
  write_file(output, tolvenar::generate_source(std::move(files), read_file(window_icon)));
  return 0;
}

}  // namespace

// Any exception becomes a prefixed message on stderr and exit status 1, kept apart from the usage
// status 2.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "tolvenar-embed: " << e.what() << "\n";
    return 1;
  }
}
