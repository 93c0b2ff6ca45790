/*
 * Builds the program's application context from compile-time constants and parses its version text
 * as a semantic version: major.minor.patch, then an optional pre-release after '-' and build
 * metadata after '+'. build_app_context aborts the program if the version text fails that parse.
 */
#include "config/app_context.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "config/window_icon.h"
#include "net/http.h"

namespace tolvenar {
namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A numeric part: digits only, no leading zero, fits 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  // This rejects "01" but keeps "0". from_chars reports a value above 2^64 - 1 as an error, which
  // also gives nullopt.
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Dot-separated non-empty identifiers of [0-9A-Za-z-]; numeric ones of a pre-release
// carry no leading zero.
bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
  while (true) {
    std::size_t dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    // An empty part, from "", "a..b" or a trailing dot, fails.
    if (part.empty()) return false;
    for (char c : part) {
      if (!is_identifier_char(c)) return false;
    }
    if (numeric_without_leading_zero && all_digits(part) && part.size() > 1 && part[0] == '0') {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    text.remove_prefix(dot + 1);
  }
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  // '+' is split off first, so a '-' inside the build, as in 1.2.3+build-5, is not taken for a
  // pre-release. The pre-release starts at the first '-', so later hyphens stay in it.
  if (std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    if (!valid_identifiers(build, false)) return std::nullopt;
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  if (std::size_t minus = text.find('-'); minus != std::string_view::npos) {
    std::string_view pre = text.substr(minus + 1);
    if (!valid_identifiers(pre, true)) return std::nullopt;
    version.pre_release = std::string(pre);
    text = text.substr(0, minus);
  }
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    std::optional<std::uint64_t> number = parse_number(text.substr(0, dot));
    if (!number) return std::nullopt;
    *fields[i] = *number;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return version;
}

// Scripts and styles may come only from the program itself or be inline. Images may also be data:
// URLs or come from the site, which is also the only target for connections.
std::string content_security_policy(std::string_view site_origin) {
  const std::string origin(site_origin);
  return "default-src 'self'; style-src 'self' 'unsafe-inline'; "
         "script-src 'self' 'unsafe-inline'; img-src 'self' data: " +
         origin + "; connect-src " + origin;
}

AppContext build_app_context(EmbeddedAssets assets) {
  return build_app_context(assets, site_origin());
}

AppContext build_app_context(EmbeddedAssets assets, std::string_view site_origin) {
  AppContext context;

  context.config.product_name = std::string(PRODUCT_NAME);
  context.config.version = std::string(VERSION_TEXT);
  context.config.identifier = std::string(APP_IDENTIFIER);
  context.config.content_security_policy = content_security_policy(site_origin);
  context.config.frontend_folder = std::string(FRONTEND_FOLDER);
  context.config.bundle_icons.assign(BUNDLE_ICONS.begin(), BUNDLE_ICONS.end());

  context.default_window_icon = load_default_window_icon();
  context.larger_window_icons = load_larger_window_icons();

  // A version text that is not semantic stops the program here, before any context is returned.
  std::optional<SemVer> version = parse_semver(VERSION_TEXT);
  if (!version) {
    std::fputs("the version text is not a semantic version\n", stderr);
    std::abort();
  }
  context.package.name = std::string(PRODUCT_NAME);
  context.package.version = std::move(*version);
  context.package.description = std::string(PACKAGE_DESCRIPTION);
  context.package.package_name = std::string(PACKAGE_NAME);

  context.permissions.manifests = PERMISSION_MANIFESTS;

  context.assets = assets;
  return context;
}

// Fills the caller's optional instead of returning a value, replacing anything it held.
void run_context_builder(EmbeddedAssets assets, std::optional<AppContext>& result) {
  result = build_app_context(assets);
}

}  // namespace tolvenar
