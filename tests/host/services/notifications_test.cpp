// Notifications against a test notification service on the bus: one that records the
// Notify calls, and one that never answers.
#include "host/gtk/notifications.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "support.h"

namespace tolvenar::host::gtk {
namespace {

using testing::new_bus_connection;
using testing::spin_until;

constexpr const char* kNotificationsXml = R"XML(
<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg name="app_name" type="s" direction="in"/>
    <arg name="replaces_id" type="u" direction="in"/>
    <arg name="app_icon" type="s" direction="in"/>
    <arg name="summary" type="s" direction="in"/>
    <arg name="body" type="s" direction="in"/>
    <arg name="actions" type="as" direction="in"/>
    <arg name="hints" type="a{sv}" direction="in"/>
    <arg name="expire_timeout" type="i" direction="in"/>
    <arg name="id" type="u" direction="out"/>
  </method>
</interface></node>)XML";

struct Received {
  std::string app_name, summary, body;
  std::size_t actions = 0, hints = 0;
};

// Owns org.freedesktop.Notifications on a connection of its own and records Notify calls;
// a silent service keeps every call unanswered.
class FakeNotifications {
 public:
  explicit FakeNotifications(bool answers) : answers_(answers), connection_(new_bus_connection()) {
    info_ = g_dbus_node_info_new_for_xml(kNotificationsXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char*, const char*, const char*, const char*,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<FakeNotifications*>(data);
          Received r;
          const char *app = nullptr, *summary = nullptr, *body = nullptr;
          GVariant *actions = nullptr, *hints = nullptr;
          g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, nullptr, nullptr, &summary,
                        &body, &actions, &hints, nullptr);
          r = {app, summary, body, g_variant_n_children(actions), g_variant_n_children(hints)};
          g_variant_unref(actions);
          g_variant_unref(hints);
          self->received.push_back(r);
          if (self->answers_)
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
          else
            self->unanswered_.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
        },
        nullptr,
        nullptr,
        {}};
    registration_ =
        g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                          info_->interfaces[0], &vtable, this, nullptr, nullptr);
    owner_ = g_bus_own_name_on_connection(
        connection_, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer data) {
          static_cast<FakeNotifications*>(data)->owned_ = true;
        },
        nullptr, this, nullptr);
    spin_until([this] { return owned_; });
  }
  ~FakeNotifications() {
    for (auto* invocation : unanswered_) g_object_unref(invocation);
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_dbus_node_info_unref(info_);
  }

  std::vector<Received> received;

 private:
  bool answers_;
  bool owned_ = false;
  GDBusConnection* connection_;
  GDBusNodeInfo* info_ = nullptr;
  guint registration_ = 0, owner_ = 0;
  std::vector<GDBusMethodInvocation*> unanswered_;
};

TEST(Notifications, ReachTheServiceWithTitleAndBodyOnlyFromAnyThread) {
  FakeNotifications service(true);
  send_notification("Tolvenar is still running", "It's in the tray.");
  std::thread([] { send_notification("New patch", "14.3 is live"); }).join();
  ASSERT_TRUE(spin_until([&] { return service.received.size() == 2; }));
  std::sort(service.received.begin(), service.received.end(),
            [](const Received& a, const Received& b) { return a.summary < b.summary; });
  EXPECT_EQ(service.received[0].summary, "New patch");
  EXPECT_EQ(service.received[0].body, "14.3 is live");
  EXPECT_EQ(service.received[1].summary, "Tolvenar is still running");
  EXPECT_EQ(service.received[1].body, "It's in the tray.");
  for (const auto& r : service.received) {
    EXPECT_EQ(r.app_name, "Tolvenar");
    EXPECT_EQ(r.actions, 0u);
    EXPECT_EQ(r.hints, 0u);
  }
}

TEST(Notifications, ASilentServiceDoesNotHoldUpTheMainLoop) {
  FakeNotifications service(false);
  send_notification("Couldn't check for updates", "Try again later.");
  ASSERT_TRUE(spin_until([&] { return service.received.size() == 1; }));
  // The call stays unanswered; the loop must keep turning meanwhile. A blocking send would
  // stall it for the whole call time-out (seconds), far past this wait.
  int ticks = 0;
  const guint counter = g_timeout_add(
      5,
      [](gpointer data) -> gboolean {
        ++*static_cast<int*>(data);
        return G_SOURCE_CONTINUE;
      },
      &ticks);
  send_notification("Second", "while the first is pending");
  EXPECT_TRUE(spin_until([&] { return ticks >= 20 && service.received.size() == 2; },
                         std::chrono::milliseconds(1500)))
      << "ticks: " << ticks;
  g_source_remove(counter);
}

}  // namespace
}  // namespace tolvenar::host::gtk
