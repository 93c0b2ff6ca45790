// The main window's navigation policy, the last site page, and the two operations that
// bring the main window forward and open a site section in it.
#pragma once

#include <string>
#include <vector>

#include "app/app.h"
#include "host/host.h"

namespace tolvenar {

// The site's domain: the host of the configured site origin, in lower case.
std::string site_domain();

// The hosts of the site's pages: the site's domain and "www." followed by it.
std::vector<std::string> site_hosts();

// True when the URL's host is the site's domain or "www." followed by it. Scheme, port,
// path and query are not looked at; a URL without a host gives false.
bool is_site_url(const std::string& url);

// The main window's navigation hook: true allows the navigation. Site pages, the loader page
// "index.html" of the embedded pages and the "data", "blob" and "about" schemes stay in the
// window; everything else goes to `open_external` and is cancelled (the program's other
// pages are simply cancelled).
bool on_main_navigation(const AppHandle& app, const std::string& url);

// The main window's new-window hook: a site page is opened in the main window, anything
// else by `open_external`. The host refuses the new window in every case.
void on_main_new_window(const AppHandle& app, const std::string& url);

// Hands http, https and mailto URLs to the system's default handler; drops the rest.
void open_external(const AppHandle& app, const std::string& url);

// The path and query to remember for a site page ("/a?x=1"); none for any other URL.
std::optional<std::string> last_path_of(const std::string& url);

// The main window's page-load hook: a finished load of a site page is stored as "lastPath",
// unless its path and query are longer than REMEMBERED_TEXT_LIMIT.
void remember_last_path(const AppHandle& app, host::PageLoad load, const std::string& url);

// The main window's page-load hook for a site page whose server could not be reached: the
// window goes to the loader page for that page, which says the user is offline, keeps
// trying and opens the page once the site answers. Other loads change nothing.
void show_offline_page(const AppHandle& app, host::PageLoad load, const std::string& url);

// Navigates the main window to the site origin followed by `path`, then shows it.
void open_site_page(const AppHandle& app, const std::string& path);

// Unminimizes, shows and focuses the main window when it exists.
void show_main_window(const AppHandle& app);

}  // namespace tolvenar
