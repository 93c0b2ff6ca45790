#include "main/navigation.h"

#include <gtest/gtest.h>

#include "main/setup.h"
#include "shell_fixture.h"

namespace tolvenar::testing {
namespace {

TEST(MainPageUrl, WritesTheKnownPairsFormEncoded) {
  struct Case {
    std::optional<std::string> last_path, live_patch;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "index.html"},
      {"/tier-list", "14.3", "index.html?path=%2Ftier-list&patch=14.3"},
      {"/champions/a b?x=1", std::nullopt, "index.html?path=%2Fchampions%2Fa+b%3Fx%3D1"},
      {std::nullopt, "14.3", "index.html?patch=14.3"},
      {"", std::nullopt, "index.html?path="},
      {"/caf\xC3\xA9", std::nullopt, "index.html?path=%2Fcaf%C3%A9"},
      {"/a*b-c.d_e~f&g+h", "x y", "index.html?path=%2Fa*b-c.d_e%7Ef%26g%2Bh&patch=x+y"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(main_page_url(c.last_path, c.live_patch), c.expected) << c.expected;
}

TEST(IsSiteUrl, AcceptsTheDomainAndWwwOnly) {
  set_site_config({"https://tolvenar.app", ""});
  struct Case {
    std::string url;
    bool site;
  };
  const std::vector<Case> cases = {
      {"https://tolvenar.app/", true},
      {"https://www.tolvenar.app/tier-list?x=1#top", true},
      {"https://tolvenar.app:8443/a", true},
      {"http://tolvenar.app/a", true},
      {"https://TOLVENAR.APP/a", true},
      {"http://WWW.Tolvenar.App/", true},
      // The URL standard keeps a "%" that starts no escape; only the host counts.
      {"https://tolvenar.app/search?q=100%", true},
      {"https://tolvenar.app/a%zz/b%", true},
      {"https://example.com/a%", false},
      {"https://cdn.tolvenar.app/", false},
      {"https://www.www.tolvenar.app/", false},
      {"https://tolvenar.app.evil.com/", false},
      {"https://eviltolvenar.app/", false},
      {"https://tolvenar.app@evil.com/", false},
      // Forms that show the site's name but lead elsewhere: the host the parser sees counts.
      {"https://tolvenar.app:443@evil.com/", false},
      {"https://user:pw@tolvenar.app.evil.com/", false},
      {"https://evil.com\\@tolvenar.app/", false},
      {"https://evil.com#@tolvenar.app/", false},
      {"https://evil.com?@tolvenar.app/", false},
      {"https://evil.com%2F@tolvenar.app/", true},
      {"http://evil.com\\tolvenar.app/", false},
      {"https://tolvenar.app/a\\b?q=\\", true},
      {"https://tolvenar.app%2eevil.com/", false},
      {"https://tolvenar.app./", false},
      {"https://tolvenar.app%00.evil.com/", false},
      {"https://tolvenar.app\t.evil.com/", false},
      {"//tolvenar.app/", false},
      {"https:tolvenar.app/", false},
      {"https:/tolvenar.app/", false},
      {"https://[::1]/", false},
      {"https://user@tolvenar.app/", true},
      {"https://evil.com/?u=https://tolvenar.app/", false},
      {"mailto:someone@tolvenar.app", false},
      {"about:blank", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_site_url(c.url), c.site) << c.url;
}

// The path and query are remembered exactly as the page was requested, so the next start
// opens the same address: no escape is decoded, re-cased or added.
TEST(LastPathOf, KeepsThePathAndQueryAsRequested) {
  set_site_config({"https://tolvenar.app", ""});
  struct Case {
    std::string url;
    std::optional<std::string> stored;
  };
  const std::vector<Case> cases = {
      {"https://tolvenar.app/caf%c3%a9", "/caf%c3%a9"},
      {"https://tolvenar.app/caf%C3%A9", "/caf%C3%A9"},
      {"https://tolvenar.app/%7Euser", "/%7Euser"},
      {"https://tolvenar.app/?x=%41", "/?x=%41"},
      {"https://tolvenar.app/a%", "/a%"},
      {"https://tolvenar.app/a%zz/b?q=a%2Bb%20c&r=%#f%41", "/a%zz/b?q=a%2Bb%20c&r=%"},
      {"https://www.tolvenar.app:8443/x;y=1?", "/x;y=1?"},
      {"https://user@tolvenar.app/p?q=/a?b", "/p?q=/a?b"},
      {"https://tolvenar.app", "/"},
      {"https://tolvenar.app?x=1", "/?x=1"},
      {"https://tolvenar.app#top", "/"},
      {"HTTPS://TOLVENAR.APP/Tier-List?X=%7e", "/Tier-List?X=%7e"},
      {"https://example.com/caf%c3%a9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(last_path_of(c.url), c.stored) << c.url;
}

class NavigationTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_TRUE(start().ok());
    host.clear_calls();
  }
};

TEST_F(NavigationTest, KeepsTheSiteAndOwnPagesAndHandsTheRestOut) {
  struct Case {
    std::string url;
    bool allowed;
    bool opened;  // handed to the system's default handler
  };
  const std::vector<Case> cases = {
      {"https://tolvenar.app/tier-list", true, false},
      {"https://www.tolvenar.app:444/", true, false},
      {"http://tolvenar.app/", true, false},
      {"https://TOLVENAR.APP/x", true, false},
      {"https://tolvenar.app/search?q=100%", true, false},
      {"https://example.com/?q=100%", false, true},
      {"about:blank", true, false},
      {"data:text/html,<p>hi</p>", true, false},
      {"blob:https://tolvenar.app/0b1c", true, false},
      {"tolvenar://app/index.html?path=%2F", true, false},
      {"tolvenar://app/index.html", true, false},
      // The program's other pages never show in the main window.
      {"tolvenar://app/share.html", false, false},
      {"tolvenar://app/share.html?index.html", false, false},
      {"tolvenar://app/companion.html", false, false},
      {"tolvenar://app/overlay.html#index.html", false, false},
      {"tolvenar://app/", false, false},
      {"tolvenar://app/x/../share.html", false, false},
      {"tolvenar://app:1/index.html", false, false},
      {"tolvenar://other/index.html", false, false},
      {"tolvenar://u@app/index.html", false, false},
      {"https://news.tolvenar.app/", false, true},
      {"https://example.com/page", false, true},
      {"http://example.com/", false, true},
      {"mailto:hello@example.com", false, true},
      {"file:///etc/passwd", false, false},
      {"tel:+123456", false, false},
      {"javascript:alert(1)", false, false},
      {"ms-settings:display", false, false},
  };
  for (const auto& c : cases) {
    host.clear_calls();
    const auto before = host.opened_urls().size();
    EXPECT_EQ(host.try_navigation("main", c.url), c.allowed) << c.url;
    const auto opened = host.opened_urls();
    if (c.opened) {
      ASSERT_EQ(opened.size(), before + 1) << c.url;
      EXPECT_EQ(opened.back(), c.url);
    } else {
      EXPECT_EQ(opened.size(), before) << c.url;
    }
  }
}

TEST_F(NavigationTest, NewWindowRequestsNavigateMainOrOpenOutside) {
  host.request_new_window("main", "https://tolvenar.app/patches");
  EXPECT_EQ(host.window("main")->url, "https://tolvenar.app/patches");
  EXPECT_TRUE(host.opened_urls().empty());

  host.request_new_window("main", "https://example.com/x");
  EXPECT_EQ(host.window("main")->url, "https://tolvenar.app/patches");
  EXPECT_EQ(host.opened_urls(), std::vector<std::string>{"https://example.com/x"});

  host.request_new_window("main", "file:///tmp/x");
  EXPECT_EQ(host.opened_urls().size(), 1u);
  EXPECT_EQ(host.window_labels(), std::vector<std::string>{"main"});
}

TEST_F(NavigationTest, RemembersFinishedSitePagesOnly) {
  // A path of exactly the bound ("/" and these) is remembered; a longer path and query is
  // no page the site serves.
  const std::string at_bound(REMEMBERED_TEXT_LIMIT - 1, 'a');
  struct Case {
    host::PageLoad load;
    std::string url;
    std::optional<std::string> stored;
  };
  const std::vector<Case> cases = {
      {host::PageLoad::Finished, "https://tolvenar.app/tier-list?x=1#top", "/tier-list?x=1"},
      {host::PageLoad::Finished, "https://tolvenar.app/", "/"},
      {host::PageLoad::Finished, "https://tolvenar.app/a?", "/a?"},
      {host::PageLoad::Finished, "https://www.tolvenar.app/caf%C3%A9", "/caf%C3%A9"},
      // Kept as requested: a "%" that starts no escape too.
      {host::PageLoad::Finished, "https://tolvenar.app/a%?q=100%&r=%41", "/a%?q=100%&r=%41"},
      {host::PageLoad::Started, "https://tolvenar.app/started", std::nullopt},
      {host::PageLoad::Finished, "tolvenar://app/index.html?path=%2Fx", std::nullopt},
      {host::PageLoad::Finished, "about:blank", std::nullopt},
      {host::PageLoad::Finished, "https://example.com/y", std::nullopt},
      {host::PageLoad::Finished, "https://tolvenar.app/" + at_bound, "/" + at_bound},
      {host::PageLoad::Finished, "https://tolvenar.app/" + at_bound + "?", std::nullopt},
      {host::PageLoad::Finished, "https://tolvenar.app/?" + std::string(2'000'000, 'q'),
       std::nullopt},
  };
  for (const auto& c : cases) {
    update_saved(app->store, [](Saved& s) { s.lastPath = "/before"; });
    std::filesystem::remove(state_file());
    host.load_page("main", c.load, c.url);
    EXPECT_EQ(saved().lastPath, c.stored.value_or("/before")) << c.url.substr(0, 40);
    // Written only when a page is remembered.
    EXPECT_EQ(std::filesystem::exists(state_file()), c.stored.has_value()) << c.url.substr(0, 40);
    if (c.stored) {
      EXPECT_EQ(load_saved(state_file()).lastPath, c.stored);
    }
  }
}

// A site page whose server could not be reached gives way to the loader page for it, which
// says the user is offline and opens that page once the site answers. Nothing else moves the
// window, and the page is not remembered.
TEST_F(NavigationTest, AnUnreachableSitePageGivesWayToTheLoaderForIt) {
  using enum host::PageLoad;
  struct Case {
    host::PageLoad load;
    std::string url;
    std::optional<std::string> live_patch;
    std::optional<std::string> loader;  // where main goes; none: it stays
  };
  const std::vector<Case> cases = {
      {Unreachable, "https://tolvenar.app/tier-list", "14.3",
       "tolvenar://app/index.html?path=%2Ftier-list&patch=14.3"},
      {Unreachable, "https://www.tolvenar.app:8443/champions/a%20b?x=1#top", std::nullopt,
       "tolvenar://app/index.html?path=%2Fchampions%2Fa%2520b%3Fx%3D1"},
      {Unreachable, "http://tolvenar.app", std::nullopt, "tolvenar://app/index.html?path=%2F"},
      {Unreachable, "https://example.com/x", "14.3", std::nullopt},
      // The loader page is never sent to itself.
      {Unreachable, "tolvenar://app/index.html?path=%2Fx", std::nullopt, std::nullopt},
      {Unreachable, "about:blank", std::nullopt, std::nullopt},
      {Unreachable, "", std::nullopt, std::nullopt},
      {Started, "https://tolvenar.app/tier-list", "14.3", std::nullopt},
      {Finished, "https://tolvenar.app/tier-list", "14.3", std::nullopt},
  };
  for (const auto& c : cases) {
    update_saved(app->store, [&](Saved& s) {
      s.lastPath = "/before";
      s.livePatch = c.live_patch;
    });
    host.clear_calls();
    host.load_page("main", c.load, c.url);
    std::vector<std::string> moves;
    for (const auto& call : host.calls())
      if (call.starts_with("navigate ")) moves.push_back(call);
    if (c.loader) {
      EXPECT_EQ(moves, std::vector<std::string>{"navigate main " + *c.loader}) << c.url;
      EXPECT_TRUE(host.try_navigation("main", *c.loader)) << *c.loader;
    } else {
      EXPECT_TRUE(moves.empty()) << c.url;
    }
    if (c.load == Unreachable) {
      EXPECT_EQ(saved().lastPath, "/before") << c.url;
    }
  }
}

TEST_F(NavigationTest, SitePageAndShowBringMainForward) {
  host.minimize("main");
  host.hide("main");
  host.click_tray_item("tier");
  auto main = host.window("main");
  EXPECT_EQ(main->url, "https://tolvenar.app/tier-list");
  EXPECT_TRUE(main->visible);
  EXPECT_FALSE(main->minimized);
  EXPECT_TRUE(main->focused);
  auto calls = host.calls();
  const std::vector<std::string> tail(calls.end() - 3, calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
}

TEST_F(NavigationTest, SecondLaunchShowsMain) {
  host.hide("main");
  on_second_instance(app, {"tolvenar", "--hidden"}, "/");
  EXPECT_TRUE(host.window("main")->visible);
}

// The consent question is not left behind the main window that a second launch brings
// forward; with no question open, only the main window moves.
TEST_F(NavigationTest, SecondLaunchKeepsTheConsentWindowInFront) {
  host::WindowSettings share;
  share.label = "share";
  share.page = "share.html";
  ASSERT_TRUE(host.create_window(share).ok());
  host.hide("main");
  host.clear_calls();
  on_second_instance(app, {"tolvenar"}, "/");
  EXPECT_EQ(host.calls(), (std::vector<std::string>{"unminimize main", "show main", "focus main",
                                                    "focus share"}));
  EXPECT_TRUE(host.window("main")->visible);

  host.destroy("share");
  host.clear_calls();
  on_second_instance(app, {"tolvenar"}, "/");
  EXPECT_EQ(host.calls(), (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
}

TEST_F(NavigationTest, NothingHappensWithoutMain) {
  host.destroy("main");
  host.clear_calls();
  show_main_window(app);
  open_site_page(app, "/pbe");
  for (const auto& call : host.calls()) EXPECT_EQ(call.find("navigate"), std::string::npos) << call;
}

}  // namespace
}  // namespace tolvenar::testing
