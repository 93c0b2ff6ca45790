#include "main/navigation.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "main/close_to_tray.h"
#include "main/setup.h"
#include "net/http.h"

namespace tolvenar {

namespace {

struct UriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriDeleter>;

// The URL with every "%" that starts no escape written as "%25".
std::string escape_lone_percents(const std::string& url) {
  std::string out;
  for (std::size_t i = 0; i < url.size(); ++i) {
    out += url[i];
    const bool escape =
        i + 2 < url.size() && g_ascii_isxdigit(url[i + 1]) && g_ascii_isxdigit(url[i + 2]);
    if (url[i] == '%' && !escape) out += "25";
  }
  return out;
}

// The scheme in lower case; empty when the text has none.
std::string scheme_of(const std::string& url) {
  const char* scheme = g_uri_peek_scheme(url.c_str());  // interned, lower case
  return scheme ? scheme : "";
}

bool special_scheme(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// For the schemes of the web the URL standard reads "\" before the query as "/", so
// "https://a.com\@b.com/" leads to a.com; GLib would read b.com as its host.
std::string backslashes_as_slashes(std::string url) {
  if (!special_scheme(scheme_of(url))) return url;
  const auto end = std::min(url.find('?'), url.find('#'));
  for (std::size_t i = 0; i < url.size() && i < end; ++i)
    if (url[i] == '\\') url[i] = '/';
  return url;
}

// Parses a URL keeping its serialised (percent-encoded) parts, its host where the URL
// standard finds it. The URL standard keeps a "%" that starts no escape as it is, which
// GLib refuses: such a URL is read with those written as "%25".
UriPtr parse_uri(const std::string& text) {
  const std::string url = backslashes_as_slashes(text);
  if (GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr)) return UriPtr(uri);
  if (url.find('%') == std::string::npos) return nullptr;
  return UriPtr(g_uri_parse(escape_lone_percents(url).c_str(), G_URI_FLAGS_ENCODED, nullptr));
}

// The host as the URL standard gives it: lower case for the special schemes.
std::optional<std::string> host_of(GUri* uri) {
  const char* host = g_uri_get_host(uri);
  if (!host || !*host) return std::nullopt;
  std::string text = host;
  if (special_scheme(g_uri_get_scheme(uri))) {
    g_autofree gchar* lower = g_ascii_strdown(host, -1);
    text = lower;
  }
  return text;
}

// The loader page "index.html" of the embedded pages, with any query: the only one of the
// program's pages the main window shows.
bool is_loader_page(const std::string& url) {
  auto uri = parse_uri(url);
  return uri && g_strcmp0(g_uri_get_host(uri.get()), host::kPageHost) == 0 &&
         g_uri_get_port(uri.get()) == -1 && !g_uri_get_userinfo(uri.get()) &&
         g_strcmp0(g_uri_get_path(uri.get()), "/index.html") == 0;
}

}  // namespace

std::string site_domain() {
  auto uri = parse_uri(site_origin());
  if (!uri) return {};
  return host_of(uri.get()).value_or("");
}

std::vector<std::string> site_hosts() {
  const std::string domain = site_domain();
  if (domain.empty()) return {};
  return {domain, "www." + domain};
}

bool is_site_url(const std::string& url) {
  auto uri = parse_uri(url);
  if (!uri) return false;
  auto host = host_of(uri.get());
  if (!host) return false;
  const std::string domain = site_domain();
  return !domain.empty() && (*host == domain || *host == "www." + domain);
}

bool on_main_navigation(const AppHandle& app, const std::string& url) {
  if (is_site_url(url)) return true;
  const std::string scheme = scheme_of(url);
  if (scheme == "data" || scheme == "blob" || scheme == "about") return true;
  if (scheme == host::kPageScheme) return is_loader_page(url);
  open_external(app, url);
  return false;
}

void on_main_new_window(const AppHandle& app, const std::string& url) {
  if (is_site_url(url)) {
    if (app->host.window_exists(std::string(MAIN_WINDOW)))
      app->host.navigate(std::string(MAIN_WINDOW), url);
    return;
  }
  open_external(app, url);
}

void open_external(const AppHandle& app, const std::string& url) {
  const std::string scheme = scheme_of(url);
  if (scheme != "http" && scheme != "https" && scheme != "mailto") return;
  app->host.open_url(url);  // an error is dropped
}

std::optional<std::string> last_path_of(const std::string& url) {
  if (!is_site_url(url)) return std::nullopt;
  // The path and query as the page was requested, byte for byte: GLib's reading would
  // rewrite their escapes ("%7E" as "~", "%c3" as "%C3", a lone "%" as "%25"). The host
  // was found by the same reading, which ends the authority where this does.
  const std::string text = backslashes_as_slashes(url);
  const std::size_t authority = scheme_of(text).size() + 3;  // after "scheme://"
  if (text.compare(authority - 3, 3, "://") != 0) return std::nullopt;
  const std::size_t start = std::min(text.find_first_of("/?#", authority), text.size());
  std::string value = text.substr(start, text.find('#', start) - start);
  if (value.empty() || value.front() != '/') value.insert(0, 1, '/');  // "https://host?x"
  return value;
}

void remember_last_path(const AppHandle& app, host::PageLoad load, const std::string& url) {
  if (load != host::PageLoad::Finished) return;
  auto value = last_path_of(url);
  // A path and query longer than any page the site serves is not remembered: the
  // previous page stays.
  if (!value || value->size() > REMEMBERED_TEXT_LIMIT) return;
  update_saved(app->store, [&](Saved& saved) { saved.lastPath = *value; });
}

void show_offline_page(const AppHandle& app, host::PageLoad load, const std::string& url) {
  if (load != host::PageLoad::Unreachable) return;
  // Only a site page: the loader page for it is "index.html" with the query a start builds,
  // for that page's path and query and the live patch.
  const auto path = last_path_of(url);
  if (!path) return;
  const auto page = std::string(host::kPageOrigin) + "/" +
                    main_page_url(path, get_setting(app->store, &Saved::livePatch));
  // An ordinary navigation: the page that was shown stays behind the loader in the
  // window's history, and the loader replaces itself with the site page it opens.
  app->host.navigate(std::string(MAIN_WINDOW), page);
}

void open_site_page(const AppHandle& app, const std::string& path) {
  const std::string text = site_origin() + path;
  const std::string main(MAIN_WINDOW);
  if (app->host.window_exists(main) && parse_uri(text)) app->host.navigate(main, text);
  show_main_window(app);
}

void show_main_window(const AppHandle& app) {
  const std::string main(MAIN_WINDOW);
  if (!app->host.window_exists(main)) return;
  forget_own_minimize(app);
  app->host.unminimize(main);
  app->host.show(main);
  app->host.focus(main);
}

}  // namespace tolvenar
