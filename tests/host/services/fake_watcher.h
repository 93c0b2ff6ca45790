// The panel's side of the tray protocol: a StatusNotifierWatcher on a connection of its own
// to the test bus, as a desktop's panel would run it.
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

namespace tolvenar::host::gtk::testing {

// Owns org.kde.StatusNotifierWatcher on a connection of its own, records registrations and
// says whether a host (a panel that draws the icons) is registered.
class FakeWatcher {
 public:
  explicit FakeWatcher(bool host = true);
  ~FakeWatcher();
  FakeWatcher(const FakeWatcher&) = delete;
  FakeWatcher& operator=(const FakeWatcher&) = delete;

  GDBusConnection* connection() const { return connection_; }

  // How a watcher tells of a host that comes or goes.
  enum class Tell { HostSignal, PropertiesChanged };
  void set_host(bool host, Tell tell);

  struct Registration {
    std::string service, sender;
  };
  std::vector<Registration> registered;
  bool owned = false;

 private:
  void emit(const char* interface, const char* signal, GVariant* parameters);

  GDBusConnection* connection_;
  GDBusNodeInfo* info_ = nullptr;
  guint registration_ = 0, owner_ = 0;
  bool host_;
};

}  // namespace tolvenar::host::gtk::testing
