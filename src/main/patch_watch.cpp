#include "main/patch_watch.h"

#include <set>
#include <thread>
#include <vector>

#include "main/close_to_tray.h"
#include "net/http.h"

namespace tolvenar {

namespace {

using nlohmann::json;

bool starts_with_bom(std::string_view bytes) {
  return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
         static_cast<unsigned char>(bytes[1]) == 0xBB &&
         static_cast<unsigned char>(bytes[2]) == 0xBF;
}

// A string or null; false for any other type.
bool read_text(const json& value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return true;
  }
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

}  // namespace

std::optional<Status> parse_status(std::string_view body) {
  // The JSON reader would skip a byte-order mark and keep the last of two equal keys;
  // both are refused here.
  if (starts_with_bom(body)) return std::nullopt;
  std::vector<std::multiset<std::string>> open;
  bool duplicate = false;
  auto watch = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      open.emplace_back();
    } else if (event == json::parse_event_t::object_end) {
      if (!open.empty()) open.pop_back();
    } else if (event == json::parse_event_t::key && depth == 1 && !open.empty()) {
      const auto& key = parsed.get_ref<const std::string&>();
      if ((key == "livePatch" || key == "pbeBuild") && open.back().count(key)) duplicate = true;
      open.back().insert(key);
    }
    return true;
  };
  json value = json::parse(body.begin(), body.end(), watch, /*allow_exceptions=*/false);
  if (value.is_discarded() || duplicate) return std::nullopt;

  Status status;
  if (value.is_object()) {
    if (auto it = value.find("livePatch"); it != value.end() && !read_text(*it, status.livePatch))
      return std::nullopt;
    if (auto it = value.find("pbeBuild"); it != value.end() && !read_text(*it, status.pbeBuild))
      return std::nullopt;
    return status;
  }
  if (value.is_array() && value.size() == 2) {
    if (!read_text(value[0], status.livePatch) || !read_text(value[1], status.pbeBuild))
      return std::nullopt;
    return status;
  }
  return std::nullopt;
}

void check_patch_status(const AppHandle& app, bool manual) {
  Request request;
  request.url = site_origin() + std::string(APP_STATUS_PATH);
  std::optional<Status> status;
  if (auto body = send(build_site_agent(), request)) status = parse_status(*body);
  if (!status) {
    if (manual)
      notify(app, "Couldn't check for updates",
             "Tolvenar couldn't be reached. Try again when you're back online.");
    return;
  }

  struct News {
    bool live = false;
    bool pbe = false;
    bool quiet = false;
  };
  const News news = update_saved(app->store, [&](Saved& saved) {
    News result;
    const bool first_run = !saved.livePatch && !saved.pbeBuild;
    result.live = status->livePatch && !first_run && saved.livePatch != status->livePatch;
    result.pbe = status->pbeBuild && !first_run && saved.pbeBuild != status->pbeBuild;
    if (status->livePatch) saved.livePatch = status->livePatch;
    if (status->pbeBuild) saved.pbeBuild = status->pbeBuild;
    result.quiet = !manual && saved.notificationsOff;
    return result;
  });
  if (news.quiet) return;

  if (news.live)
    notify(app, "Patch " + *status->livePatch + " is live",
           "The tier list, builds and simulator now use the new patch.");
  if (news.pbe)
    notify(app, "New PBE build",
           "See what's changing on the test server in build " + *status->pbeBuild + ".");
  if (manual && !news.live && !news.pbe)
    notify(app, "You're up to date",
           "Tolvenar is on patch " + status->livePatch.value_or("the current patch") + ".");
}

void watch_patch_status(const AppHandle& app) {
  for (;;) {
    check_patch_status(app, false);
    std::this_thread::sleep_for(PATCH_CHECK_INTERVAL);
  }
}

void patch_watch_thread(AppHandle app) { watch_patch_status(app); }

void check_patch_status_now(AppHandle app) { check_patch_status(app, true); }

}  // namespace tolvenar
