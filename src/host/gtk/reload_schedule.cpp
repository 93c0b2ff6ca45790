/*
 * Each call works from the wait and load time kept from the previous call.
 */
#include "host/gtk/reload_schedule.h"

#include <algorithm>

namespace tolvenar::host::gtk {

std::chrono::milliseconds ReloadSchedule::ended(Clock::time_point now) {
  if (!last_load_ || now - *last_load_ >= kSettled) {
    wait_ = std::chrono::milliseconds{0};
  } else {
    wait_ = wait_.count() == 0 ? kFirstWait : std::min(wait_ * 2, kLongestWait);
  }
  // The next load begins only once the wait is over.
  last_load_ = now + wait_;
  return wait_;
}

}  // namespace tolvenar::host::gtk
