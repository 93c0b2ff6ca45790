// Opening URLs through the default handler that this run registers in its XDG folders.
#include "host/gtk/opener.h"

#include <gtest/gtest.h>

#include "support.h"
#include "support/files.h"

namespace tolvenar::host::gtk {
namespace {

using testing::spin_until;
using testing::url_handler_output;

TEST(Opener, HandsTheUrlToTheDefaultHandler) {
  const auto out = url_handler_output();
  const std::string url = "x-tolvenar-test://open/path?q=a%20b&x=1";
  ASSERT_TRUE(open_url(url).ok());
  ASSERT_TRUE(spin_until([&] { return std::filesystem::exists(out); }));
  EXPECT_EQ(test_support::read_file(out), url + "\n");
}

TEST(Opener, ReportsWhatItCannotOpen) {
  for (const char* url : {"", "not a url", "/relative/path", "x-no-handler-here://a/b"}) {
    EXPECT_FALSE(open_url(url).ok()) << url;
  }
}

}  // namespace
}  // namespace tolvenar::host::gtk
