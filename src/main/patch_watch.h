// The patch-status watch: reads the site's "/data/app-status.json" at start, every 30
// minutes and on demand, remembers the last live patch and PBE build and announces news.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"

namespace tolvenar {

struct Status {
  std::optional<std::string> livePatch;
  std::optional<std::string> pbeBuild;

  bool operator==(const Status&) const = default;
};

inline constexpr std::chrono::seconds PATCH_CHECK_INTERVAL{1800};
inline constexpr std::string_view APP_STATUS_PATH = "/data/app-status.json";

// Reads the status document strictly: an object with the two keys (each at most once,
// string or null, other keys skipped) or an array of exactly two strings or nulls. None
// for anything else.
std::optional<Status> parse_status(std::string_view body);

// One check; `manual` when the user asked for it. All outcomes are notifications and the
// stored values.
void check_patch_status(const AppHandle& app, bool manual);

// Checks at once, then every PATCH_CHECK_INTERVAL after the end of a check; never returns.
[[noreturn]] void watch_patch_status(const AppHandle& app);

// Thread bodies: the watch, and one manual check.
[[noreturn]] void patch_watch_thread(AppHandle app);
void check_patch_status_now(AppHandle app);

}  // namespace tolvenar
