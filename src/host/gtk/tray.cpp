/*
 * Exports a StatusNotifierItem and its dbusmenu on the session bus through GDBus and keeps track
 * of whether a panel shows it. create registers both objects, owns a name unique within the
 * process, subscribes to the watcher's signals and watches the watcher's name. Every bus callback
 * receives the Impl as its user data. Owning the name and the watcher appearing each attempt the
 * registration, which succeeds only once both have happened. Watcher events start a host query,
 * and its answer feeds update_shown. Menu marks are read and changed under the Impl's mutex, and
 * the destructor removes every subscription and registration before the Impl goes away.
 */
#include "host/gtk/tray.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "host/gtk/dbus_marshal.h"
#include "host/gtk/tray_impl.h"

namespace tolvenar::host::gtk {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Used both for the registration call and for the host query.
constexpr int kRegisterTimeoutMs = 5000;

// The item interface must stay first and the menu interface second, because create exports
// interfaces[0] at kItemPath and interfaces[1] at kMenuPath.
constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg name="revision" type="u"/>
      <arg name="parent" type="i"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg name="id" type="i"/>
      <arg name="timestamp" type="u"/>
    </signal>
  </interface>
</node>)XML";

// Builds the a(iiay) array that IconPixmap returns, holding one entry per image.
// g_variant_new_fixed_array copies each byte buffer into the variant, and the returned variant is
// floating.
GVariant* pixmaps(const std::vector<Tray::Impl::Pixmap>& images) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const Tray::Impl::Pixmap& image : images) {
    g_variant_builder_add(
        &builder, "(ii@ay)", static_cast<gint32>(image.width), static_cast<gint32>(image.height),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, image.argb.data(), image.argb.size(), 1));
  }
  return g_variant_builder_end(&builder);
}

// Reorders each pixel's bytes from RGBA to ARGB, so R,G,B,A = 10,20,30,255 becomes 255,10,20,30.
// The output has the same size as the input, and any trailing bytes that do not make a whole pixel
// stay zero.
Tray::Impl::Pixmap to_pixmap(const Image& icon) {
  Tray::Impl::Pixmap pixmap{icon.width, icon.height, std::vector<std::uint8_t>(icon.rgba.size())};
  for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
    pixmap.argb[i] = icon.rgba[i + 3];
    pixmap.argb[i + 1] = icon.rgba[i];
    pixmap.argb[i + 2] = icon.rgba[i + 1];
    pixmap.argb[i + 3] = icon.rgba[i + 2];
  }
  return pixmap;
}

GVariant* empty_pixmaps() { return dbus::empty_array("(iiay)"); }

// The name panels may draw the icon by: the item's id (the app id) when the desktop's icon
// theme has an icon of that name, as an installed program does in hicolor, which every theme
// falls back to and which panels search in the same XDG data folders; otherwise none. Some
// panels (LXQt's) draw by the name alone whenever there is one and show an empty slot for a
// name they cannot find, falling back to the pixmaps only when the name is empty: a program
// run from its build folder, or installed under a prefix outside those folders, gives none.
std::string themed_icon_name(const std::string& id) {
  // With no default screen there is no icon theme to ask, so the name stays empty and panels fall
  // back to the pixmaps.
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) return {};
  return gtk_icon_theme_has_icon(gtk_icon_theme_get_for_screen(screen), id.c_str()) ? id
                                                                                    : std::string();
}

}  // namespace

// Cancels the host query first. on_host_answer then sees G_IO_ERROR_CANCELLED and returns before
// touching this Impl, whose memory is about to be freed. The connection is unreferenced only after
// its signal subscriptions and object registrations are removed.
Tray::Impl::~Impl() {
  if (host_query != nullptr) {
    g_cancellable_cancel(host_query);
    g_object_unref(host_query);
  }
  if (watch_id != 0) g_bus_unwatch_name(watch_id);
  if (own_id != 0) g_bus_unown_name(own_id);
  if (connection != nullptr) {
    if (watcher_signals != 0) g_dbus_connection_signal_unsubscribe(connection, watcher_signals);
    if (watcher_properties != 0)
      g_dbus_connection_signal_unsubscribe(connection, watcher_properties);
    if (item_registration != 0) g_dbus_connection_unregister_object(connection, item_registration);
    if (menu_registration != 0) g_dbus_connection_unregister_object(connection, menu_registration);
    g_object_unref(connection);
  }
  if (introspection != nullptr) g_dbus_node_info_unref(introspection);
}

// Needs both the owned name and a watcher. Both on_name_acquired and on_watcher_appeared call
// this, so whichever of the two happens second does the registration. Further calls, such as those
// after a new host appears, register again.
void Tray::Impl::register_with_watcher() {
  if (!name_acquired || !watcher_present) return;
  // No reply is awaited: a watcher that refuses or never answers changes nothing here.
  g_dbus_connection_call(connection, kWatcherName, kWatcherPath, kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", name.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kRegisterTimeoutMs, nullptr, nullptr,
                         nullptr);
}

namespace {

// Reads the (v) reply of Properties.Get. Only a boolean true counts as registered, while another
// type, false, or an error reply counts as not registered.
void on_host_answer(GObject* source, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // Cancelled: a newer query replaced this one, or the tray is gone.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* impl = static_cast<Tray::Impl*>(data);
  bool registered = false;
  if (reply != nullptr) {
    g_autoptr(GVariant) value = nullptr;
    g_variant_get(reply, "(v)", &value);
    registered =
        g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  }
  // A watcher that fails to answer shows nothing as far as anyone can tell.
  impl->host_registered = registered;
  impl->update_shown();
}

}  // namespace

// Cancelling the previous query means only the newest answer ever reaches on_host_answer. When no
// watcher is present, no query is sent and host_registered keeps whatever the caller set.
void Tray::Impl::query_host() {
  if (host_query != nullptr) {
    g_cancellable_cancel(host_query);
    g_object_unref(host_query);
    host_query = nullptr;
  }
  if (!watcher_present) return;
  host_query = g_cancellable_new();
  g_dbus_connection_call(
      connection, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kRegisterTimeoutMs, host_query, on_host_answer, this);
}

// The first call always stores and reports its value because shown_told starts out false. After
// that, a call reports only a change. For example, two answers of true in a row tell on_shown
// once.
void Tray::Impl::update_shown() {
  const bool now = watcher_present && host_registered;
  if (shown_told && shown.load() == now) return;
  shown_told = true;
  shown.store(now);
  // A copy: the handler may do anything, this tray's state included.
  if (const auto tell = on_shown) tell(now);
}

// Title and the ToolTip's title both come from tooltip, and Status is always "Active". The icon
// name is fixed at create, as chosen by themed_icon_name.
GVariant* Tray::Impl::item_property(const char* property) const {
  const std::string p = property;
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string(item_id.c_str());
  if (p == "Title") return g_variant_new_string(tooltip.c_str());
  if (p == "Status") return g_variant_new_string("Active");
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconName") return g_variant_new_string(icon_name.c_str());
  if (p == "IconPixmap") return pixmaps(icon_pixmaps);
  if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return empty_pixmaps();
  if (p == "ToolTip") {
    return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), tooltip.c_str(), "");
  }
  if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (p == "Menu") return g_variant_new_object_path(kMenuPath);
  // IconThemePath, OverlayIconName, AttentionIconName, AttentionMovieName
  return g_variant_new_string("");
}

namespace {

GVariant* get_item_property(GDBusConnection*, const char*, const char*, const char*,
                            const char* property, GError** error, gpointer data) {
  return dbus::property_or_error(static_cast<Tray::Impl*>(data)->item_property(property), property,
                                 error);
}

// The invocation is answered before on_icon runs, so the caller gets its reply whatever the
// handler then does. Scroll and any other method are answered too but raise no event.
void call_item(GDBusConnection*, const char*, const char*, const char*, const char* method,
               GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  auto* impl = static_cast<Tray::Impl*>(data);
  std::optional<TrayIconEvent> event;
  if (std::strcmp(method, "Activate") == 0)
    event = TrayIconEvent::LeftClick;
  else if (std::strcmp(method, "ContextMenu") == 0)
    event = TrayIconEvent::RightClick;
  else if (std::strcmp(method, "SecondaryActivate") == 0)
    event = TrayIconEvent::Other;
  // Scroll: nothing to tell.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (event && impl->on_icon) impl->on_icon(*event);
}

// No set_property handler is given, which matches the read-only access of every property declared
// in the introspection XML.
const GDBusInterfaceVTable kItemVTable = {call_item, get_item_property, nullptr, {}};

// The name is owned on this connection, so these callbacks follow it. Losing the name only clears
// the flag, and acquiring it again registers again.
void on_name_acquired(GDBusConnection*, const char*, gpointer data) {
  auto* impl = static_cast<Tray::Impl*>(data);
  impl->name_acquired = true;
  impl->register_with_watcher();
}

void on_name_lost(GDBusConnection*, const char*, gpointer data) {
  static_cast<Tray::Impl*>(data)->name_acquired = false;
}

// Registration comes before the host query. The answer to that query decides whether the icon
// counts as shown.
void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer data) {
  auto* impl = static_cast<Tray::Impl*>(data);
  impl->watcher_present = true;
  impl->register_with_watcher();
  impl->query_host();
}

// Because watcher_present is already false, query_host only cancels a pending query and sends
// none. update_shown then reports the icon as hidden.
void on_watcher_vanished(GDBusConnection*, const char*, gpointer data) {
  auto* impl = static_cast<Tray::Impl*>(data);
  impl->watcher_present = false;
  impl->host_registered = false;
  impl->query_host();  // drops a query under way
  impl->update_shown();
}

// A host registered or went, or the watcher's properties changed: its answer decides. A
// new host gets the item registered again, as a watcher that appears does.
void on_watcher_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                       GVariant*, gpointer data) {
  auto* impl = static_cast<Tray::Impl*>(data);
  // A new host is answered by registering again before asking the watcher about hosts, as
  // on_watcher_appeared does.
  if (std::strcmp(signal, "StatusNotifierHostRegistered") == 0) impl->register_with_watcher();
  if (std::strcmp(signal, "StatusNotifierHostRegistered") == 0 ||
      std::strcmp(signal, "StatusNotifierHostUnregistered") == 0 ||
      std::strcmp(signal, "PropertiesChanged") == 0)
    impl->query_host();
}

// Returns the first check entry whose key matches, searching from index 1, so nodes[0] is never
// matched. When index is non-null it receives the position, which set_checked uses as the dbusmenu
// id.
const Node* find_check(const std::vector<Node>& nodes, const std::string& id, std::int32_t* index) {
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    if (nodes[i].kind == MenuEntry::Kind::Check && nodes[i].key == id) {
      if (index != nullptr) *index = static_cast<std::int32_t>(i);
      return &nodes[i];
    }
  }
  return nullptr;
}

// Makes each item's bus name unique within the process. For example, the second tray of process
// 4242 is named "org.kde.StatusNotifierItem-4242-2".
std::atomic<unsigned> g_item_count{0};

}  // namespace

Tray::Tray() = default;
Tray::~Tray() = default;

// Every early return drops the local impl, and the Impl destructor then releases the connection
// and whatever registrations were already made. impl_ is set only once everything has been set up.
Result<void> Tray::create(TraySettings settings, const std::string& item_id) {
  if (impl_) return Error{"the tray icon already exists"};
  if (!settings.icon.usable() ||
      !std::all_of(settings.larger_icons.begin(), settings.larger_icons.end(),
                   [](const Image& icon) { return icon.usable(); }))
    return Error{"the tray icon image is empty or does not match its size"};

  auto impl = std::make_unique<Impl>();
  g_autoptr(GError) error = nullptr;
  impl->connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (impl->connection == nullptr) {
    return Error{std::string("no session bus for the tray icon: ") + error->message};
  }
  // The XML is a fixed constant, so no parse error is collected.
  impl->introspection = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  impl->item_id = item_id;
  impl->icon_name = themed_icon_name(item_id);
  impl->tooltip = settings.tooltip;
  impl->on_menu = std::move(settings.on_menu);
  impl->on_icon = std::move(settings.on_icon);
  impl->on_shown = std::move(settings.on_shown);
  impl->icon_pixmaps.push_back(to_pixmap(settings.icon));
  for (const Image& icon : settings.larger_icons) impl->icon_pixmaps.push_back(to_pixmap(icon));
  impl->build_menu(settings.menu);

  // The raw impl pointer handed to GDBus stays valid after the move into impl_ at the end, because
  // the Impl itself never moves.
  impl->item_registration = g_dbus_connection_register_object(
      impl->connection, kItemPath, impl->introspection->interfaces[0], &kItemVTable, impl.get(),
      nullptr, &error);
  if (impl->item_registration != 0) {
    impl->menu_registration = g_dbus_connection_register_object(
        impl->connection, kMenuPath, impl->introspection->interfaces[1], &kMenuVTable, impl.get(),
        nullptr, &error);
  }
  // When the item export fails, the menu is never exported and menu_registration stays zero. This
  // single check therefore covers both exports, and error holds the message from whichever one
  // failed.
  if (impl->menu_registration == 0) {
    return Error{std::string("cannot export the tray icon: ") + error->message};
  }

  impl->name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
               std::to_string(++g_item_count);
  // Ownership is asynchronous, and on_name_acquired later sets name_acquired and attempts the
  // registration.
  impl->own_id = g_bus_own_name_on_connection(impl->connection, impl->name.c_str(),
                                              G_BUS_NAME_OWNER_FLAGS_NONE, on_name_acquired,
                                              on_name_lost, impl.get(), nullptr);
  // Receives every signal that the watcher's own interface emits at its path, including the host
  // registered and unregistered signals.
  impl->watcher_signals = g_dbus_connection_signal_subscribe(
      impl->connection, kWatcherName, kWatcherName, nullptr, kWatcherPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_watcher_signal, impl.get(), nullptr);
  // Receives PropertiesChanged only when its first argument names the watcher interface, so
  // changes to other interfaces at that path are ignored.
  impl->watcher_properties = g_dbus_connection_signal_subscribe(
      impl->connection, kWatcherName, "org.freedesktop.DBus.Properties", "PropertiesChanged",
      kWatcherPath, kWatcherName, G_DBUS_SIGNAL_FLAGS_NONE, on_watcher_signal, impl.get(), nullptr);
  // When the watcher is already on the bus, on_watcher_appeared still runs once the main loop
  // turns, and that starts the registration and the first host query.
  impl->watch_id =
      g_bus_watch_name_on_connection(impl->connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     on_watcher_appeared, on_watcher_vanished, impl.get(), nullptr);
  impl_ = std::move(impl);
  return {};
}

// Holds the mutex because the menu's bus handlers and other threads read and write the same nodes.
std::optional<bool> Tray::checked(const std::string& id) const {
  if (!impl_) return std::nullopt;
  std::lock_guard lock(impl_->mutex);
  const Node* node = find_check(impl_->nodes, id, nullptr);
  if (node == nullptr) return std::nullopt;
  return node->checked;
}

// The changed-properties variant is built under the lock, but it is emitted only after the lock is
// released. An unchanged mark returns success without bumping the revision or sending a signal.
Result<void> Tray::set_checked(const std::string& id, bool checked) {
  if (!impl_) return Error{"there is no tray icon"};
  GVariant* changed = nullptr;
  {
    std::lock_guard lock(impl_->mutex);
    std::int32_t index = 0;
    if (find_check(impl_->nodes, id, &index) == nullptr)
      return Error{"the tray menu has no check item \"" + id + "\""};
    Node& node = impl_->nodes[index];
    if (node.checked == checked) return {};
    node.checked = checked;
    ++impl_->revision;
    changed = g_variant_new("(i@a{sv})", index, impl_->properties(index, nullptr));
  }
  impl_->emit_changed(changed);
  return {};
}

// False before create, since there is no Impl to ask.
bool Tray::shown() const { return impl_ && impl_->shown.load(); }

std::string Tray::bus_name() const { return impl_ ? impl_->name : std::string(); }

}  // namespace tolvenar::host::gtk
