// Opening URLs through the default handler that this run registers in its XDG folders.
#include "host/gtk/opener.h"

#include <gtest/gtest.h>

#include "support.h"
#include "support/files.h"

namespace tolvenar::host::gtk {
namespace {

using namespace std::chrono_literals;
using testing::spin_until;
using testing::url_handler_output;

// The handler gets each address as it was given, also those that GLib's strict reading
// refuses but a web view hands on: a "%" that starts no escape and the escape of a byte
// that is not UTF-8 (browsers keep both), and the space of a mail link's address part.
TEST(Opener, HandsTheUrlToTheDefaultHandler) {
  const auto out = url_handler_output();
  for (const std::string url : {
           "x-tolvenar-test://open/path?q=a%20b&x=1",
           "https://example.com/search?q=100%",
           "https://example.com/a%zz/b%?q=%FF%fe&r=%#top%",
           "mailto:a b@example.com?subject=hi%20there",
       }) {
    std::filesystem::remove(out);
    ASSERT_TRUE(open_url(url).ok()) << url;
    ASSERT_TRUE(spin_until([&] { return std::filesystem::exists(out); })) << url;
    EXPECT_EQ(test_support::read_file(out), url + "\n");
  }
}

// The program runs on X11 whatever the session's GDK_BACKEND says; the handler it starts
// gets the session's own value back.
TEST(Opener, StartsTheHandlerOnTheSessionsOwnBackend) {
  const auto out = url_handler_output();
  const std::filesystem::path backend = out.string() + ".backend";
  g_setenv("GDK_BACKEND", "x11", TRUE);
  set_session_backend("wayland");
  std::filesystem::remove(out);
  const bool opened = open_url("x-tolvenar-test://backend").ok();
  set_session_backend(std::nullopt);
  g_unsetenv("GDK_BACKEND");
  ASSERT_TRUE(opened);
  ASSERT_TRUE(spin_until([&] { return std::filesystem::exists(out); }));
  EXPECT_EQ(test_support::read_file(backend), "wayland\n");
}

TEST(Opener, ReportsWhatItCannotOpen) {
  for (const char* url :
       {"", "not a url", "/relative/path", "x-no-handler-here://a/b", " https://example.com/",
        "https://example.com/a\nb", "https://example.com/\t", "https://example.com:99999/"}) {
    EXPECT_FALSE(open_url(url).ok()) << url;
  }
}

}  // namespace
}  // namespace tolvenar::host::gtk
