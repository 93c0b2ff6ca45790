// Keeps X errors (a window that went away between two requests) from ending the test program
// while it lives.
#pragma once

#include <X11/Xlib.h>

namespace tolvenar::e2e {

class QuietErrors {
 public:
  explicit QuietErrors(Display* display)
      : display_(display), previous_(XSetErrorHandler([](Display*, XErrorEvent*) { return 0; })) {}
  ~QuietErrors() {
    XSync(display_, False);  // errors of the requests made so far arrive here
    XSetErrorHandler(previous_);
  }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  Display* display_;
  int (*previous_)(Display*, XErrorEvent*);
};

}  // namespace tolvenar::e2e
