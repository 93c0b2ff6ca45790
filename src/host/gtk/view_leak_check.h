// WebKit leaks a small cycle of its own objects (192 bytes) every time a web view is made; a
// bare WebKitGTK program that makes and destroys one view shows the same. In address
// sanitizer builds the leak checker ignores what is allocated while an
// IgnoreLeaksOfViewConstruction lives, so that it reports only what this program leaks.
// Elsewhere it does nothing.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TOLVENAR_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVENAR_LEAK_CHECK 1
#endif
#endif
#ifdef TOLVENAR_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace tolvenar::host::gtk {

struct IgnoreLeaksOfViewConstruction {
#ifdef TOLVENAR_LEAK_CHECK
  IgnoreLeaksOfViewConstruction() { __lsan_disable(); }
  ~IgnoreLeaksOfViewConstruction() { __lsan_enable(); }
#endif
};

}  // namespace tolvenar::host::gtk
