#include "main/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace tolvenar {
namespace {

constexpr std::array<std::string_view, 10> kKeys = {
    "livePatch",    "pbeBuild",        "lastPath",       "trayHintShown",    "notificationsOff",
    "overlayOff",   "overlayRight",    "overlayAllGame", "overlayHintShown", "companionOff"};

std::optional<std::string>* string_slot(Saved& saved, std::size_t index) {
  switch (index) {
    case 0: return &saved.livePatch;
    case 1: return &saved.pbeBuild;
    case 2: return &saved.lastPath;
    default: return nullptr;
  }
}

bool* flag_slot(Saved& saved, std::size_t index) {
  switch (index) {
    case 3: return &saved.trayHintShown;
    case 4: return &saved.notificationsOff;
    case 5: return &saved.overlayOff;
    case 6: return &saved.overlayRight;
    case 7: return &saved.overlayAllGame;
    case 8: return &saved.overlayHintShown;
    case 9: return &saved.companionOff;
    default: return nullptr;
  }
}

// Reads the record straight from the parser's events, so that a known key given twice
// can be told apart from one given once (a DOM keeps only one of them). Returning false
// from any event stops the parse and marks the file malformed.
class SavedReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  Saved saved;

  bool null() override { return value(Kind::Null); }
  bool boolean(bool v) override {
    flag_value_ = v;
    return value(Kind::Bool);
  }
  bool number_integer(number_integer_t) override { return value(Kind::Other); }
  bool number_unsigned(number_unsigned_t) override { return value(Kind::Other); }
  bool number_float(number_float_t, const string_t&) override { return value(Kind::Other); }
  bool string(string_t& v) override {
    string_value_ = std::move(v);
    return value(Kind::String);
  }
  bool binary(binary_t&) override { return value(Kind::Other); }

  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (depth_ != 1) return true;
    slot_ = kSkip;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      if (k == kKeys[i]) {
        if (seen_[i]) return false;  // a known key may occur only once
        seen_[i] = true;
        slot_ = i;
      }
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Kind { Null, Bool, String, Other };
  static constexpr std::size_t kSkip = static_cast<std::size_t>(-1);

  // A container starts: at the top it decides the form; inside the record it is a value.
  bool open(bool array) {
    if (depth_ == 0) {
      top_is_array_ = array;
    } else if (depth_ == 1 && !take_slot_for_container()) {
      return false;
    }
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  bool take_slot_for_container() {
    std::size_t slot = next_slot();
    return slot == kSkip;  // only a skipped key may hold an object or array
  }

  std::size_t next_slot() {
    if (!top_is_array_) return slot_;
    if (array_index_ >= kKeys.size()) return kTooMany;
    return array_index_++;
  }

  bool value(Kind kind) {
    if (depth_ == 0) return false;  // the whole file is a scalar
    if (depth_ > 1) return true;    // inside a skipped value
    std::size_t slot = next_slot();
    if (slot == kSkip) return true;
    if (slot == kTooMany) return false;
    if (auto* text = string_slot(saved, slot)) {
      if (kind == Kind::Null) {
        text->reset();
        return true;
      }
      if (kind != Kind::String) return false;
      *text = std::move(string_value_);
      return true;
    }
    if (kind != Kind::Bool) return false;
    *flag_slot(saved, slot) = flag_value_;
    return true;
  }

  static constexpr std::size_t kTooMany = static_cast<std::size_t>(-2);
  int depth_ = 0;
  bool top_is_array_ = false;
  std::size_t slot_ = kSkip;
  std::size_t array_index_ = 0;
  std::array<bool, 10> seen_{};
  bool flag_value_ = false;
  std::string string_value_;
};

}  // namespace

std::optional<Saved> parse_saved(std::string_view bytes) {
  // The parser would skip a byte-order mark silently; the file format does not allow one.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  SavedReader reader;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(bytes, &reader, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) return std::nullopt;
  return reader.saved;
}

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {  // a folder, or a read error
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

Saved load_saved(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return Saved{};
  return parse_saved(*bytes).value_or(Saved{});
}

std::optional<std::string> serialize_saved(const Saved& saved) {
  // ordered_json keeps the declared key order; its two-space dump is the file's layout.
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  auto text = [](const std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
  };
  doc[std::string(kKeys[0])] = text(saved.livePatch);
  doc[std::string(kKeys[1])] = text(saved.pbeBuild);
  doc[std::string(kKeys[2])] = text(saved.lastPath);
  doc[std::string(kKeys[3])] = saved.trayHintShown;
  doc[std::string(kKeys[4])] = saved.notificationsOff;
  doc[std::string(kKeys[5])] = saved.overlayOff;
  doc[std::string(kKeys[6])] = saved.overlayRight;
  doc[std::string(kKeys[7])] = saved.overlayAllGame;
  doc[std::string(kKeys[8])] = saved.overlayHintShown;
  doc[std::string(kKeys[9])] = saved.companionOff;
  try {
    return doc.dump(2);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // a string that is not valid UTF-8
  }
}

bool write_file_atomically(const std::filesystem::path& path, const std::string& bytes) {
  // A file the user made read-only stays as it is: replacing it by a rename would
  // silently override that choice.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) return false;

  std::string temp = path.string() + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  ::fchmod(fd, 0644);
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

void set_companion_enabled(Store& store, bool enabled) {
  update_saved(store, [&](Saved& s) { s.companionOff = !enabled; });
}

void set_notifications_enabled(Store& store, bool enabled) {
  update_saved(store, [&](Saved& s) { s.notificationsOff = !enabled; });
}

void set_overlay_enabled(Store& store, bool enabled) {
  update_saved(store, [&](Saved& s) { s.overlayOff = !enabled; });
}

}  // namespace tolvenar
