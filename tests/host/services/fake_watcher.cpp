/*
 * Serves a minimal StatusNotifierWatcher on a bus connection of its own. The constructor parses
 * the interface XML, registers the object at /StatusNotifierWatcher with handlers that record each
 * registration and report host_, then requests the well-known name and waits until it is acquired.
 * set_host changes host_ and announces the change either as the watcher's own host signal or as a
 * PropertiesChanged signal, both through emit. The destructor releases the name, the object, the
 * connection and the parsed XML in that order.
 */
#include "fake_watcher.h"

#include "support.h"

namespace tolvenar::host::gtk::testing {
namespace {

constexpr const char* kWatcherXml = R"XML(
<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <signal name="StatusNotifierHostRegistered"/>
  <signal name="StatusNotifierHostUnregistered"/>
</interface></node>)XML";

}  // namespace

FakeWatcher::FakeWatcher(bool host) : connection_(new_bus_connection()), host_(host) {
  info_ = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  // Fields in order: the method-call handler, the property getter, no property setter, and zeroed
  // padding.
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const char* sender, const char*, const char*, const char*,
         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        const char* service = nullptr;
        // "&s" borrows the string from parameters; push_back copies it before the call returns.
        g_variant_get(parameters, "(&s)", &service);
        static_cast<FakeWatcher*>(data)->registered.push_back({service, sender});
        // A null value answers with an empty reply, since the method has no out arguments.
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
         gpointer data) -> GVariant* {
        // The interface has one property, so every read answers with host_.
        return g_variant_new_boolean(static_cast<FakeWatcher*>(data)->host_);
      },
      nullptr,
      {}};
  registration_ = g_dbus_connection_register_object(
      connection_, "/StatusNotifierWatcher", info_->interfaces[0], &vtable, this, nullptr, nullptr);
  owner_ = g_bus_own_name_on_connection(
      connection_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const char*, gpointer data) {
        static_cast<FakeWatcher*>(data)->owned = true;
      },
      nullptr, this, nullptr);
  // The constructor returns only once the name-acquired callback has set owned.
  spin_until([this] { return owned; });
}

FakeWatcher::~FakeWatcher() {
  g_bus_unown_name(owner_);
  g_dbus_connection_unregister_object(connection_, registration_);
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  g_dbus_node_info_unref(info_);
}

void FakeWatcher::set_host(bool host, Tell tell) {
  host_ = host;
  if (tell == Tell::HostSignal) {
    emit("org.kde.StatusNotifierWatcher",
         host ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered", nullptr);
  } else {
    // The body is the interface name, the changed property with its new value, and an empty list
    // of invalidated properties.
    emit("org.freedesktop.DBus.Properties", "PropertiesChanged",
         g_variant_new_parsed("('org.kde.StatusNotifierWatcher', "
                              "{'IsStatusNotifierHostRegistered': <%b>}, @as [])",
                              host));
  }
}

void FakeWatcher::emit(const char* interface, const char* signal, GVariant* parameters) {
  // A null destination broadcasts the signal to every listener on the bus.
  g_dbus_connection_emit_signal(connection_, nullptr, "/StatusNotifierWatcher", interface, signal,
                                parameters, nullptr);
}

}  // namespace tolvenar::host::gtk::testing
