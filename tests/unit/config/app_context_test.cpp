/*
 * Checks what goes into the app's startup context: the exact policy text for an origin, strict
 * semantic version parsing, the fields build_app_context fills from the embedded assets, and the
 * builder entry point that leaves its result in an optional the caller owns. Each test calls the
 * code under test directly with literal inputs and compares the result with literal expectations.
 * A change to the policy, the version rules or the embedded configuration therefore shows up here.
 */
#include "config/app_context.h"

#include <gtest/gtest.h>

#include <numeric>

namespace tolvenar {
namespace {

// The origin is appended as given only to img-src and connect-src. The other three directives are
// fixed text, joined by "; " with no trailing separator.
TEST(ContentSecurityPolicy, IsTheFiveDirectivesWithTheSiteOrigin) {
  EXPECT_EQ(content_security_policy("https://127.0.0.1.test"),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; "
            "script-src 'self' 'unsafe-inline'; img-src 'self' data: https://127.0.0.1.test; "
            "connect-src https://127.0.0.1.test");
}

TEST(SemVer, ParsesValidVersions) {
  struct Case {
    const char* text;
    SemVer expected;
  };
  // Each expected value follows the order of the text: three numbers, then the prerelease, then
  // the build metadata, with their dots and hyphens kept. The last case is the largest unsigned
  // 64-bit value, so the numbers must parse without overflowing 64 bits.
  const Case cases[] = {
      {"0.1.0", {0, 1, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.0.0-alpha", {1, 0, 0, "alpha", ""}},
      {"1.0.0-rc.1+build.5", {1, 0, 0, "rc.1", "build.5"}},
      {"1.2.3+001", {1, 2, 3, "", "001"}},
      {"1.2.3-x-y.0", {1, 2, 3, "x-y.0", ""}},
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
  };
  for (const Case& c : cases) {
    std::optional<SemVer> parsed = parse_semver(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(SemVer, RejectsInvalidVersions) {
  // Refused forms include: fewer or more than three numbers, leading zeros in a number or in a
  // numeric prerelease identifier, an empty prerelease, build or identifier, letters, non-ASCII
  // bytes, leading whitespace, a sign, and one past the 64-bit maximum.
  for (const char* text :
       {"", "0.1", "0.1.0.0", "01.1.0", "0.01.0", "1.2.3-", "1.2.3+", "1.2.3-a..b", "1.2.3-01",
        "a.b.c", "1.2.3-é", " 1.2.3", "1.2.-3", "18446744073709551616.0.0", "1..2"}) {
    EXPECT_FALSE(parse_semver(text)) << text;
  }
}

TEST(AppContext, CarriesIdentityPolicyIconAndManifests) {
  const AppContext context = build_app_context(embedded_assets(), "https://site.test");

  EXPECT_EQ(context.config.product_name, "Tolvenar");
  EXPECT_EQ(context.config.version, "0.1.0");
  EXPECT_EQ(context.config.identifier, "com.tolvenar.app");
  EXPECT_EQ(context.config.content_security_policy, content_security_policy("https://site.test"));
  EXPECT_EQ(context.config.frontend_folder, "../ui");
  EXPECT_EQ(
      context.config.bundle_icons,
      (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                "icons/icon.icns", "icons/icon.ico"}));

  EXPECT_EQ(context.package.name, "Tolvenar");
  EXPECT_EQ(context.package.version, (SemVer{0, 1, 0, "", ""}));
  EXPECT_EQ(context.package.authors, "");
  EXPECT_EQ(context.package.description, "Tolvenar desktop app");
  EXPECT_EQ(context.package.package_name, "tolvenar");

  // The embedded icon decodes at the fallback size: the tray depends on it.
  ASSERT_TRUE(context.default_window_icon);
  EXPECT_EQ(context.default_window_icon->width, 32u);
  EXPECT_EQ(context.default_window_icon->height, 32u);
  // 32 x 32 pixels at four bytes each gives 4096 bytes of RGBA.
  EXPECT_EQ(context.default_window_icon->rgba.size(), 32u * 32u * 4u);

  // Comparing data() pointers checks that the context refers to the embedded tables themselves
  // rather than to copies.
  EXPECT_EQ(context.assets.pages.data(), EMBEDDED_PAGES.data());
  EXPECT_EQ(context.assets.script_hashes.data(), PAGE_SCRIPT_HASHES.data());
  EXPECT_TRUE(context.assets.global_script_hashes.empty());

  // The manifest count and the summed permission counts are pinned as literals, so adding or
  // removing any permission changes these numbers.
  ASSERT_EQ(context.permissions.manifests.size(), 15u);
  EXPECT_TRUE(std::is_sorted(
      context.permissions.manifests.begin(), context.permissions.manifests.end(),
      [](const PermissionManifest& a, const PermissionManifest& b) { return a.key < b.key; }));
  EXPECT_EQ(std::accumulate(
                context.permissions.manifests.begin(), context.permissions.manifests.end(), 0u,
                [](unsigned sum, const PermissionManifest& m) { return sum + m.permissions; }),
            393u);
  EXPECT_TRUE(context.permissions.allowed_commands.empty());
  EXPECT_TRUE(context.permissions.denied_commands.empty());
  EXPECT_TRUE(context.permissions.command_scopes.empty());
  EXPECT_TRUE(context.permissions.global_scopes.empty());
}

TEST(AppContext, BuilderLeavesTheContextForTheJoiningThread) {
  std::optional<AppContext> result;
  // The builder reports through an out-parameter. An empty optional after the call means no
  // context was produced.
  run_context_builder(embedded_assets(), result);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->config.identifier, "com.tolvenar.app");
  EXPECT_NE(result->config.content_security_policy.find("connect-src https://"), std::string::npos);
}

}  // namespace
}  // namespace tolvenar
