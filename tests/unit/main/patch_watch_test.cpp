#include "main/patch_watch.h"

#include <gtest/gtest.h>

#include "fakes/fake_site.h"
#include "shell_fixture.h"
#include "support/patient_agents.h"
#include "support/waits.h"

namespace tolvenar::testing {
namespace {

TEST(ParseStatus, AcceptedForms) {
  struct Case {
    std::string body;
    std::optional<Status> status;
  };
  const std::vector<Case> cases = {
      {R"({"livePatch":"25.1","pbeBuild":"25.2.1"})", Status{"25.1", "25.2.1"}},
      {R"({"livePatch":"25.1"})", Status{"25.1", std::nullopt}},
      {R"({"livePatch":null,"pbeBuild":null})", Status{}},
      {R"({})", Status{}},
      {R"({"extra":{"livePatch":1,"x":[1,2]},"pbeBuild":"b","extra":3})",
       Status{std::nullopt, "b"}},
      {R"({"live\u0050atch":"e"})", Status{"e", std::nullopt}},
      {R"({"LivePatch":"x"})", Status{}},
      {" \t\r\n[\"25.1\", null] \n", Status{"25.1", std::nullopt}},
      {R"(["a","b"])", Status{"a", "b"}},
      {R"({"livePatch":""})", Status{"", std::nullopt}},
      {R"({"livePatch":"25.1","livePatch":"25.1"})", std::nullopt},
      {R"({"pbeBuild":null,"pbeBuild":"x"})", std::nullopt},
      {R"({"livePatch":25.1})", std::nullopt},
      {R"({"livePatch":true})", std::nullopt},
      {R"({"pbeBuild":["x"]})", std::nullopt},
      {R"(["a"])", std::nullopt},
      {R"(["a","b","c"])", std::nullopt},
      {R"([1,"b"])", std::nullopt},
      {R"("25.1")", std::nullopt},
      {R"(null)", std::nullopt},
      {R"({"livePatch":"a"} x)", std::nullopt},
      {R"({"livePatch":"a"}{})", std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {std::string("{}\0junk", 7), std::nullopt},
      {"", std::nullopt},
      {"<html>", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_status(c.body), c.status) << c.body;
}

class PatchCheckTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_TRUE(start().ok());
    set_site_config({site.origin(), site.cert_file()});
  }
  void serve(const std::string& body) { site.set_document("/data/app-status.json", body); }
  std::vector<fakes::Notification> notes() { return host.notifications(); }
  void store(std::optional<std::string> live, std::optional<std::string> pbe, bool off = false) {
    update_saved(app->store, [&](Saved& s) {
      s.livePatch = live;
      s.pbeBuild = pbe;
      s.notificationsOff = off;
    });
    std::filesystem::remove(state_file());
  }

  fakes::FakeSite site;
  test_support::ScopedLeastTimeout patient_agents;
};

const fakes::Notification UP_TO_DATE_25_1{"You're up to date", "Tolvenar is on patch 25.1."};
const fakes::Notification LIVE_25_2{"Patch 25.2 is live",
                                    "The tier list, builds and simulator now use the new patch."};
const fakes::Notification PBE_B2{"New PBE build",
                                 "See what's changing on the test server in build b2."};
const fakes::Notification CANNOT_CHECK{
    "Couldn't check for updates",
    "Tolvenar couldn't be reached. Try again when you're back online."};

TEST_F(PatchCheckTest, FirstRunOnlyStoresAndAManualOneSaysUpToDate) {
  serve(R"({"livePatch":"25.1","pbeBuild":"b1"})");
  check_patch_status(app, false);
  EXPECT_TRUE(notes().empty());
  EXPECT_EQ(saved().livePatch, "25.1");
  EXPECT_EQ(saved().pbeBuild, "b1");
  EXPECT_EQ(parse_saved(read_file(state_file()))->livePatch, "25.1");

  store(std::nullopt, std::nullopt);
  check_patch_status(app, true);
  EXPECT_EQ(notes(), std::vector<fakes::Notification>{UP_TO_DATE_25_1});

  // The same document again: nothing new, the file rewritten all the same.
  std::filesystem::remove(state_file());
  check_patch_status(app, false);
  EXPECT_EQ(notes().size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(state_file()));
  check_patch_status(app, true);
  EXPECT_EQ(notes().back(), UP_TO_DATE_25_1);
}

TEST_F(PatchCheckTest, NewsIsAnnouncedLiveFirst) {
  store("25.1", "b1");
  serve(R"({"livePatch":"25.2","pbeBuild":"b2"})");
  check_patch_status(app, false);
  EXPECT_EQ(notes(), (std::vector<fakes::Notification>{LIVE_25_2, PBE_B2}));
  EXPECT_EQ(saved().livePatch, "25.2");
  EXPECT_EQ(saved().pbeBuild, "b2");

  // Announced once: a manual check right after has no news.
  check_patch_status(app, true);
  EXPECT_EQ(notes().back(),
            (fakes::Notification{"You're up to date", "Tolvenar is on patch 25.2."}));
}

TEST_F(PatchCheckTest, NewsDecisions) {
  struct Case {
    std::optional<std::string> live, pbe;  // stored before
    std::string document;
    std::vector<fakes::Notification> expected;  // automatic check
    std::optional<std::string> live_after, pbe_after;
  };
  const std::vector<Case> cases = {
      // Only a PBE build stored: a live patch is news.
      {std::nullopt, "b1", R"({"livePatch":"25.2","pbeBuild":"b1"})", {LIVE_25_2}, "25.2", "b1"},
      {"25.1", "b1", R"({"livePatch":"25.1","pbeBuild":"b2"})", {PBE_B2}, "25.1", "b2"},
      // Absent or null values keep the stored ones.
      {"25.1", "b1", R"({"livePatch":null})", {}, "25.1", "b1"},
      {"25.1", "b1", R"({})", {}, "25.1", "b1"},
      // Case and trailing spaces count; an empty string is a value.
      {"25.2",
       "b1",
       R"({"livePatch":"25.2 "})",
       {{"Patch 25.2  is live", LIVE_25_2.body}},
       "25.2 ",
       "b1"},
      {"v25", "b1", R"({"livePatch":"V25"})", {{"Patch V25 is live", LIVE_25_2.body}}, "V25", "b1"},
      {"25.1", "b1", R"({"livePatch":""})", {{"Patch  is live", LIVE_25_2.body}}, "", "b1"},
      {"25.1", "b1", R"(["25.2","b2"])", {LIVE_25_2, PBE_B2}, "25.2", "b2"},
  };
  for (const auto& c : cases) {
    const auto before = notes().size();
    store(c.live, c.pbe);
    serve(c.document);
    check_patch_status(app, false);
    auto all = notes();
    std::vector<fakes::Notification> got(all.begin() + static_cast<long>(before), all.end());
    EXPECT_EQ(got, c.expected) << c.document;
    EXPECT_EQ(saved().livePatch, c.live_after) << c.document;
    EXPECT_EQ(saved().pbeBuild, c.pbe_after) << c.document;
    EXPECT_TRUE(std::filesystem::exists(state_file())) << c.document;
  }
}

TEST_F(PatchCheckTest, QuietWhenNotificationsAreOffUnlessManual) {
  store("25.1", "b1", true);
  serve(R"({"livePatch":"25.2","pbeBuild":"b1"})");
  check_patch_status(app, false);
  EXPECT_TRUE(notes().empty());
  EXPECT_EQ(saved().livePatch, "25.2");  // stored: not repeated once switched on again

  update_saved(app->store, [](Saved& s) { s.notificationsOff = false; });
  check_patch_status(app, false);
  EXPECT_TRUE(notes().empty());

  store("25.1", "b1", true);
  check_patch_status(app, true);
  EXPECT_EQ(notes(), std::vector<fakes::Notification>{LIVE_25_2});
}

TEST_F(PatchCheckTest, UpToDateNamesTheCurrentPatchWhenTheDocumentHasNone) {
  store("25.1", "b1");
  serve(R"({"livePatch":null,"pbeBuild":null})");
  check_patch_status(app, true);
  EXPECT_EQ(notes(), (std::vector<fakes::Notification>{
                         {"You're up to date", "Tolvenar is on patch the current patch."}}));
}

// A live patch or PBE build longer than any real name (a broken deploy, a hostile network
// path) is not remembered: the check goes on as for a document without that value. The
// user's own settings in "state.json" survive a restart, and the file stays small.
TEST_F(PatchCheckTest, AValueLongerThanTheBoundIsNotRemembered) {
  const std::string huge(2'000'000, '7');
  const std::string at_bound(REMEMBERED_TEXT_LIMIT, '7');
  const std::string over(REMEMBERED_TEXT_LIMIT + 1, '7');
  const fakes::Notification up_to_date{"You're up to date",
                                       "Tolvenar is on patch the current patch."};
  auto document = [](const std::string& live, const std::string& pbe) {
    return R"({"livePatch":")" + live + R"(","pbeBuild":")" + pbe + R"("})";
  };
  struct Case {
    const char* name;
    bool manual;
    std::string document;
    std::vector<fakes::Notification> expected;
    std::optional<std::string> live_after, pbe_after;
  };
  const std::vector<Case> cases = {
      {"huge live patch", false, document(huge, "b1"), {}, "25.1", "b1"},
      {"huge live patch, manual", true, document(huge, "b1"), {up_to_date}, "25.1", "b1"},
      {"live patch over the bound", true, document(over, "b2"), {PBE_B2}, "25.1", "b2"},
      {"PBE build over the bound", true, document("25.2", over), {LIVE_25_2}, "25.2", "b1"},
      {"both at the bound",
       true,
       document(at_bound, at_bound),
       {{"Patch " + at_bound + " is live", LIVE_25_2.body},
        {PBE_B2.title, "See what's changing on the test server in build " + at_bound + "."}},
       at_bound,
       at_bound},
  };
  for (const auto& c : cases) {
    update_saved(app->store, [](Saved& s) {
      s.livePatch = "25.1";
      s.pbeBuild = "b1";
      s.notificationsOff = true;
      s.overlayRight = true;
    });
    const auto before = notes().size();
    serve(c.document);
    check_patch_status(app, c.manual);
    auto all = notes();
    std::vector<fakes::Notification> got(all.begin() + static_cast<long>(before), all.end());
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_EQ(saved().livePatch, c.live_after) << c.name;
    EXPECT_EQ(saved().pbeBuild, c.pbe_after) << c.name;
    // At most three remembered texts and the flags.
    EXPECT_LT(std::filesystem::file_size(state_file()), 3 * REMEMBERED_TEXT_LIMIT) << c.name;
    const Saved restarted = load_saved(state_file());
    EXPECT_EQ(restarted, saved()) << c.name;
    EXPECT_TRUE(restarted.notificationsOff && restarted.overlayRight) << c.name;
  }
}

TEST_F(PatchCheckTest, FailuresStoreNothingAndOnlyManualChecksSaySo) {
  const std::vector<std::string> bad_documents = {"not json", R"({"livePatch":25.2})",
                                                  R"({"livePatch":"25.2","livePatch":"25.2"})",
                                                  R"(["25.2"])", R"(["25.2","b2","x"])"};
  store("25.1", "b1");
  for (const auto& body : bad_documents) {
    serve(body);
    check_patch_status(app, false);
    check_patch_status(app, true);
  }
  site.fail_with_status("/data/app-status.json", 500);
  check_patch_status(app, false);
  check_patch_status(app, true);
  site.clear_failure("/data/app-status.json");
  site.fail_with_garbage("/data/app-status.json");
  check_patch_status(app, true);

  EXPECT_EQ(notes(), std::vector<fakes::Notification>(bad_documents.size() + 2, CANNOT_CHECK));
  EXPECT_EQ(saved().livePatch, "25.1");
  EXPECT_FALSE(std::filesystem::exists(state_file()));
}

TEST_F(PatchCheckTest, UnreachableSiteIsAFailure) {
  set_site_config({"https://127.0.0.1:1", site.cert_file()});
  check_patch_status(app, false);
  EXPECT_TRUE(notes().empty());
  check_patch_status(app, true);
  EXPECT_EQ(notes(), std::vector<fakes::Notification>{CANNOT_CHECK});
}

TEST_F(PatchCheckTest, UntrustedCertificateIsAFailure) {
  set_site_config({site.origin(), ""});
  serve(R"({"livePatch":"25.2"})");
  check_patch_status(app, true);
  EXPECT_EQ(notes(), std::vector<fakes::Notification>{CANNOT_CHECK});
}

TEST_F(PatchCheckTest, TrayItemRunsAManualCheckOnItsOwnThread) {
  serve(R"({"livePatch":"25.1"})");
  host.click_tray_item("check");
  host.click_tray_item("check");
  test_support::eventually([&] { return notes().size() >= 2; });
  EXPECT_EQ(notes(), (std::vector<fakes::Notification>{UP_TO_DATE_25_1, UP_TO_DATE_25_1}));
}

}  // namespace
}  // namespace tolvenar::testing
