/*
 * Fetches the site's status document, reads it strictly into a live patch and a PBE build, and
 * compares these with the stored values to decide which notifications to show. check_patch_status
 * sends the request, parses the body and drops oversized names. It then updates the store in a
 * single `update_saved` step that returns what is new, and shows notifications only after that
 * step. watch_patch_status repeats the check forever, and the two thread bodies wrap the automatic
 * and manual checks.
 */
#include "main/patch_watch.h"

#include <array>
#include <thread>
#include <vector>

#include "app/notify.h"
#include "net/http.h"

namespace tolvenar {

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 2> STATUS_KEYS = {"livePatch", "pbeBuild"};

// A string or null; false for any other type.
bool read_text(const json& value, std::optional<std::string>& out) {
  // A null counts as not named, so the stored value is kept later on.
  if (value.is_null()) {
    out.reset();
    return true;
  }
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

// A value longer than any real patch or build name is not remembered: the check goes on
// as if the document had not named it.
void drop_oversized(std::optional<std::string>& value) {
  if (value && value->size() > REMEMBERED_TEXT_LIMIT) value.reset();
}

}  // namespace

std::optional<Status> parse_status(std::string_view body) {
  // A byte-order mark, a NUL byte or a key given twice makes the document unreadable.
  auto parsed = parse_strict_json(body, STATUS_KEYS);
  if (!parsed) return std::nullopt;
  const json& value = *parsed;

  Status status;
  if (value.is_object()) {
    // A missing key leaves its field empty; a present key of the wrong type rejects the whole
    // document.
    if (auto it = value.find("livePatch"); it != value.end() && !read_text(*it, status.livePatch))
      return std::nullopt;
    if (auto it = value.find("pbeBuild"); it != value.end() && !read_text(*it, status.pbeBuild))
      return std::nullopt;
    return status;
  }
  // For example, `["14.3", null]` gives live patch "14.3" and no PBE build.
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
  // An automatic check fails silently; only a manual check reports that the site could not be
  // reached.
  if (!status) {
    if (manual)
      notify(app, "Couldn't check for updates",
             "Tolvenar couldn't be reached. Try again when you're back online.");
    return;
  }
  drop_oversized(status->livePatch);
  drop_oversized(status->pbeBuild);

  struct News {
    bool live = false;
    bool pbe = false;
    bool quiet = false;
  };
  const News news = update_saved(app->store, [&](Saved& saved) {
    News result;
    // When nothing has been stored yet, the values are stored without any announcement: with
    // nothing saved, "14.3" is stored quietly, and a later "14.4" counts as live news.
    const bool first_run = !saved.livePatch && !saved.pbeBuild;
    result.live = status->livePatch && !first_run && saved.livePatch != status->livePatch;
    result.pbe = status->pbeBuild && !first_run && saved.pbeBuild != status->pbeBuild;
    if (status->livePatch) saved.livePatch = status->livePatch;
    if (status->pbeBuild) saved.pbeBuild = status->pbeBuild;
    // The new values are saved even when muted, so news missed while muted is never announced
    // later.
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
  // A manual check with no news confirms the live patch, or says "the current patch" when none is
  // known.
  if (manual && !news.live && !news.pbe)
    notify(app, "You're up to date",
           "Tolvenar is on patch " + status->livePatch.value_or("the current patch") + ".");
}

void watch_patch_status(const AppHandle& app) {
  for (;;) {
    check_patch_status(app, false);
    // The sleep starts after the check ends, so a slow request pushes every later check back.
    std::this_thread::sleep_for(PATCH_CHECK_INTERVAL);
  }
}

void patch_watch_thread(AppHandle app) { watch_patch_status(app); }

void check_patch_status_now(AppHandle app) { check_patch_status(app, true); }

}  // namespace tolvenar
