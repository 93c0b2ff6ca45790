#include "main/site_script.h"

#include "net/json.h"

namespace tolvenar {

// Ctrl with a digit n from 1 to 7, and no Shift, Alt or Meta, goes to SECTIONS[n - 1], so Ctrl+3
// opens "/simulator". The offline notice exists only after ready() runs, so an online or offline
// event before that does nothing.
const std::string_view SITE_SCRIPT = R"JS((function () {
  var DOMAIN = "SITE_DOMAIN";
  var PLATFORM = "DESKTOP_PLATFORM";
  var host = location.hostname;
  if (!DOMAIN || (host !== DOMAIN && !host.endsWith("." + DOMAIN))) return;

  var SECTIONS = ["/", "/tier-list", "/simulator", "/patches", "/pbe", "/champions", "/kitchen"];
  var PILL_STYLE = "position:fixed;left:50%;bottom:16px;transform:translateX(-50%);" +
    "z-index:2147483647;padding:8px 14px;border-radius:8px;background:#11151b;color:#e7ebef;" +
    "border:1px solid #222a33;font:13px 'Segoe UI',Cantarell,'Noto Sans',system-ui,sans-serif;" +
    "box-shadow:0 6px 24px rgba(0,0,0,.4)";

  function makePill(text) {
    var pill = document.createElement("div");
    pill.style.cssText = PILL_STYLE;
    pill.textContent = text;
    return pill;
  }

  window.addEventListener("keydown", function (event) {
    if (!event.ctrlKey || event.altKey || event.metaKey) return;
    var n = Number(event.key);
    if (!event.shiftKey && Number.isInteger(n) && n >= 1 && n <= SECTIONS.length) {
      event.preventDefault();
      location.assign(SECTIONS[n - 1]);
      return;
    }
    if (event.shiftKey && typeof event.key === "string" && event.key.toLowerCase() === "c") {
      event.preventDefault();
      var address = location.href;
      try {
        navigator.clipboard.writeText(address).then(function () {
          var pill = makePill("Link copied");
          document.body.appendChild(pill);
          setTimeout(function () { pill.remove(); }, 1600);
        }, function () {});
      } catch (error) {}
    }
  });

  var offlinePill = null;
  function sync() {
    if (!offlinePill) return;
    if (navigator.onLine) {
      offlinePill.remove();
    } else if (document.body) {
      document.body.appendChild(offlinePill);
    }
  }
  window.addEventListener("online", sync);
  window.addEventListener("offline", sync);

  function ready() {
    document.documentElement.dataset.app = PLATFORM;
    offlinePill = makePill("You're offline. Pages you've already opened still work.");
    sync();
  }
  if (document.readyState !== "loading") {
    ready();
  } else {
    document.addEventListener("DOMContentLoaded", ready);
  }
})();
)JS";

namespace {

// The search resumes just after the inserted text, so a replacement that contains `from` is not
// replaced again and the loop ends: replacing "a" with "aa" in "a" gives "aa".
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::string main_window_script(std::string_view domain) {
  std::string script(SITE_SCRIPT);
  // The platform goes in first, so a domain holding the text "DESKTOP_PLATFORM" keeps it
  // unchanged. The JSON literal escapes any quote or backslash in the domain, so the domain cannot
  // end the script's string early.
  replace_all(script, "DESKTOP_PLATFORM", DESKTOP_PLATFORM_NAME);
  // The domain goes in as a JSON string literal, quotes included.
  replace_all(script, "\"SITE_DOMAIN\"", to_compact(Json(std::string(domain))));
  return script;
}

}  // namespace tolvenar
