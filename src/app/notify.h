// Desktop notifications, for every module that tells the user something.
#pragma once

#include <string>

#include "app/app.h"

namespace tolvenar {

// Shows a desktop notification with a title and a body; never blocks, failures dropped.
inline void notify(const AppHandle& app, const std::string& title, const std::string& body) {
  app->host.notify(title, body);
}

}  // namespace tolvenar
