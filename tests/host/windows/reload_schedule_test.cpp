// When a window whose web process ended loads its page again.
#include "host/gtk/reload_schedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace tolvenar::host::gtk {
namespace {

using std::chrono::milliseconds;

TEST(ReloadScheduleTest, AtOnceThenLongerWhileTheProcessKeepsEnding) {
  const struct {
    const char* how;
    std::vector<long> ends;   // when the process ended, ms from the first end
    std::vector<long> waits;  // the wait before each load again
  } cases[] = {
      {"one end", {0}, {0}},
      {"ends in a row: twice as long each time", {0, 500, 2000, 4500}, {0, 1000, 2000, 4000}},
      {"an end while a load waits counts as one more", {0, 100, 200}, {0, 1000, 2000}},
      {"never longer than a minute",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}},
      // The second load began at 1500: a page up a minute from then starts afresh.
      {"a page that stayed up a minute", {0, 500, 61500, 62000}, {0, 1000, 0, 1000}},
      {"a page up just short of a minute", {0, 500, 61499}, {0, 1000, 2000}},
      {"a crash loop at the longest wait stays there",
       {0, 0, 0, 0, 0, 0, 0, 0, 60010, 120020},
       {0, 1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    ReloadSchedule schedule;
    const auto start = ReloadSchedule::Clock::now();
    std::vector<long> waits;
    for (long end : c.ends) waits.push_back(schedule.ended(start + milliseconds(end)).count());
    EXPECT_EQ(waits, c.waits);
  }
}

}  // namespace
}  // namespace tolvenar::host::gtk
