#include "host/gtk/tray.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace tolvenar::host::gtk {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr int kRegisterTimeoutMs = 5000;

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

// One entry of the exported menu; its dbusmenu id is its index. Entry 0 is the root.
struct Node {
  MenuEntry::Kind kind = MenuEntry::Kind::Item;
  std::string key;    // the program's id of the entry
  std::string label;  // dbusmenu label: underscores doubled, as the text has no mnemonic
  bool enabled = true;
  bool checked = false;
  std::vector<std::int32_t> children;
};

std::string menu_label(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

}  // namespace

struct Tray::Impl {
  // Fixed at creation.
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* introspection = nullptr;
  std::string name;
  std::string item_id;
  std::string tooltip;
  std::uint32_t icon_width = 0, icon_height = 0;
  std::vector<std::uint8_t> icon_argb;  // ARGB32 in network byte order
  std::function<void(const std::string&)> on_menu;
  std::function<void(TrayIconEvent)> on_icon;
  guint item_registration = 0, menu_registration = 0, own_id = 0, watch_id = 0;
  bool name_acquired = false;  // main context only
  bool watcher_present = false;

  // The menu: its structure never changes; the check marks are guarded by `mutex`.
  mutable std::mutex mutex;
  std::vector<Node> nodes;
  std::uint32_t revision = 1;

  ~Impl();
  void build_menu(const std::vector<MenuEntry>& entries);
  std::int32_t add(const MenuEntry& entry);
  GVariant* properties(std::int32_t id, GVariant* names) const;  // caller holds mutex
  GVariant* layout(std::int32_t id, int depth, GVariant* names) const;
  bool click(std::int32_t id, std::string& deliver, GVariant*& changed);
  void emit_changed(GVariant* changed);
  void register_with_watcher();
  GVariant* item_property(const char* property) const;
  GVariant* menu_property(const char* property) const;
};

namespace {

bool wants(GVariant* names, const char* property) {
  if (names == nullptr || g_variant_n_children(names) == 0) return true;
  GVariantIter iter;
  const char* name = nullptr;
  g_variant_iter_init(&iter, names);
  while (g_variant_iter_next(&iter, "&s", &name)) {
    if (std::strcmp(name, property) == 0) return true;
  }
  return false;
}

GVariant* pixmaps(std::uint32_t width, std::uint32_t height,
                  const std::vector<std::uint8_t>& argb) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  if (!argb.empty()) {
    g_variant_builder_add(
        &builder, "(ii@ay)", static_cast<gint32>(width), static_cast<gint32>(height),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
  }
  return g_variant_builder_end(&builder);
}

GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

Tray::Impl::~Impl() {
  if (watch_id != 0) g_bus_unwatch_name(watch_id);
  if (own_id != 0) g_bus_unown_name(own_id);
  if (connection != nullptr) {
    if (item_registration != 0) g_dbus_connection_unregister_object(connection, item_registration);
    if (menu_registration != 0) g_dbus_connection_unregister_object(connection, menu_registration);
    g_object_unref(connection);
  }
  if (introspection != nullptr) g_dbus_node_info_unref(introspection);
}

std::int32_t Tray::Impl::add(const MenuEntry& entry) {
  const auto id = static_cast<std::int32_t>(nodes.size());
  Node node;
  node.kind = entry.kind;
  node.key = entry.id;
  node.label = menu_label(entry.text);
  node.enabled = entry.enabled;
  node.checked = entry.kind == MenuEntry::Kind::Check && entry.checked;
  nodes.push_back(std::move(node));
  if (entry.kind == MenuEntry::Kind::Submenu) {
    for (const auto& child : entry.children) {
      const std::int32_t child_id = add(child);
      nodes[id].children.push_back(child_id);
    }
  }
  return id;
}

void Tray::Impl::build_menu(const std::vector<MenuEntry>& entries) {
  nodes.clear();
  nodes.push_back(Node{MenuEntry::Kind::Submenu, "", "", true, false, {}});
  for (const auto& entry : entries) {
    const std::int32_t id = add(entry);
    nodes[0].children.push_back(id);
  }
}

GVariant* Tray::Impl::properties(std::int32_t id, GVariant* names) const {
  const Node& node = nodes[id];
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  if (id == 0) {
    if (wants(names, "children-display"))
      g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&builder);
  }
  if (node.kind == MenuEntry::Kind::Separator) {
    if (wants(names, "type"))
      g_variant_builder_add(&builder, "{sv}", "type", g_variant_new_string("separator"));
    return g_variant_builder_end(&builder);
  }
  if (wants(names, "label"))
    g_variant_builder_add(&builder, "{sv}", "label", g_variant_new_string(node.label.c_str()));
  if (!node.enabled && wants(names, "enabled"))
    g_variant_builder_add(&builder, "{sv}", "enabled", g_variant_new_boolean(FALSE));
  if (node.kind == MenuEntry::Kind::Check) {
    if (wants(names, "toggle-type"))
      g_variant_builder_add(&builder, "{sv}", "toggle-type", g_variant_new_string("checkmark"));
    if (wants(names, "toggle-state"))
      g_variant_builder_add(&builder, "{sv}", "toggle-state",
                            g_variant_new_int32(node.checked ? 1 : 0));
  }
  if (node.kind == MenuEntry::Kind::Submenu && wants(names, "children-display"))
    g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
  return g_variant_builder_end(&builder);
}

GVariant* Tray::Impl::layout(std::int32_t id, int depth, GVariant* names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (depth != 0) {
    for (std::int32_t child : nodes[id].children)
      g_variant_builder_add(&children, "v", layout(child, depth < 0 ? -1 : depth - 1, names));
  }
  return g_variant_new("(i@a{sv}av)", id, properties(id, names), &children);
}

// Applies a click: flips a check mark first, so the handler reads the mark after the click.
// Returns whether the entry exists; `deliver` is set to the id to hand to the menu handler.
bool Tray::Impl::click(std::int32_t id, std::string& deliver, GVariant*& changed) {
  std::lock_guard lock(mutex);
  if (id < 0 || static_cast<std::size_t>(id) >= nodes.size()) return false;
  Node& node = nodes[id];
  if (!node.enabled) return true;
  if (node.kind == MenuEntry::Kind::Check) {
    node.checked = !node.checked;
    ++revision;
    changed = g_variant_new("(i@a{sv})", id, properties(id, nullptr));
  }
  if (node.kind == MenuEntry::Kind::Item || node.kind == MenuEntry::Kind::Check)
    deliver = node.key;
  else
    deliver.clear();
  return true;
}

// Tells menu hosts that one entry's properties changed (a check mark).
void Tray::Impl::emit_changed(GVariant* changed_props) {
  GVariantBuilder updated;
  g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
  g_variant_builder_add_value(&updated, changed_props);
  g_dbus_connection_emit_signal(
      connection, nullptr, kMenuPath, kMenuInterface, "ItemsPropertiesUpdated",
      g_variant_new("(a(ia{sv})@a(ias))", &updated,
                    g_variant_new_array(G_VARIANT_TYPE("(ias)"), nullptr, 0)),
      nullptr);
}

void Tray::Impl::register_with_watcher() {
  if (!name_acquired || !watcher_present) return;
  // No reply is awaited: a watcher that refuses or never answers changes nothing here.
  g_dbus_connection_call(connection, kWatcherName, kWatcherPath, kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", name.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kRegisterTimeoutMs, nullptr, nullptr,
                         nullptr);
}

GVariant* Tray::Impl::item_property(const char* property) const {
  const std::string p = property;
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string(item_id.c_str());
  if (p == "Title") return g_variant_new_string(tooltip.c_str());
  if (p == "Status") return g_variant_new_string("Active");
  if (p == "WindowId") return g_variant_new_int32(0);
  // The program's icon in the desktop's icon theme, named after the item's (the app) id;
  // panels that prefer themed icons show it, the others the pixmaps.
  if (p == "IconName") return g_variant_new_string(item_id.c_str());
  if (p == "IconPixmap") return pixmaps(icon_width, icon_height, icon_argb);
  if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return empty_pixmaps();
  if (p == "ToolTip") {
    return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), tooltip.c_str(), "");
  }
  if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (p == "Menu") return g_variant_new_object_path(kMenuPath);
  // IconThemePath, OverlayIconName, AttentionIconName, AttentionMovieName
  return g_variant_new_string("");
}

GVariant* Tray::Impl::menu_property(const char* property) const {
  const std::string p = property;
  if (p == "Version") return g_variant_new_uint32(3);
  if (p == "TextDirection") return g_variant_new_string("ltr");
  if (p == "Status") return g_variant_new_string("normal");
  if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

namespace {

GVariant* get_item_property(GDBusConnection*, const char*, const char*, const char*,
                            const char* property, GError** error, gpointer data) {
  GVariant* value = static_cast<Tray::Impl*>(data)->item_property(property);
  if (value == nullptr)
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return value;
}

GVariant* get_menu_property(GDBusConnection*, const char*, const char*, const char*,
                            const char* property, GError** error, gpointer data) {
  GVariant* value = static_cast<Tray::Impl*>(data)->menu_property(property);
  if (value == nullptr)
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return value;
}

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

// Answers a click on an entry and then hands its id to the menu handler.
void deliver(Tray::Impl* impl, const std::vector<std::string>& ids) {
  // A copy: the handler outlives anything it does to the tray.
  const auto on_menu = impl->on_menu;
  if (!on_menu) return;
  for (const auto& id : ids) on_menu(id);
}

void call_menu(GDBusConnection*, const char*, const char*, const char*, const char* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* impl = static_cast<Tray::Impl*>(data);
  const std::string m = method;
  if (m == "GetLayout") {
    gint32 parent = 0, depth = -1;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
    std::unique_lock lock(impl->mutex);
    if (parent < 0 || static_cast<std::size_t>(parent) >= impl->nodes.size()) {
      lock.unlock();
      g_variant_unref(names);
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "no menu entry %d", parent);
      return;
    }
    GVariant* reply =
        g_variant_new("(u@(ia{sv}av))", impl->revision, impl->layout(parent, depth, names));
    lock.unlock();
    g_variant_unref(names);
    g_dbus_method_invocation_return_value(invocation, reply);
  } else if (m == "GetGroupProperties") {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(@ai@as)", &ids, &names);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
    {
      std::lock_guard lock(impl->mutex);
      gsize count = 0;
      const auto* wanted =
          static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
      if (count == 0) {
        for (std::size_t id = 0; id < impl->nodes.size(); ++id)
          g_variant_builder_add(&builder, "(i@a{sv})", static_cast<gint32>(id),
                                impl->properties(static_cast<std::int32_t>(id), names));
      }
      for (gsize i = 0; i < count; ++i) {
        if (wanted[i] < 0 || static_cast<std::size_t>(wanted[i]) >= impl->nodes.size()) continue;
        g_variant_builder_add(&builder, "(i@a{sv})", wanted[i], impl->properties(wanted[i], names));
      }
    }
    g_variant_unref(ids);
    g_variant_unref(names);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &builder));
  } else if (m == "GetProperty") {
    gint32 id = 0;
    const char* name = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &name);
    GVariant* value = nullptr;
    {
      std::lock_guard lock(impl->mutex);
      if (id >= 0 && static_cast<std::size_t>(id) < impl->nodes.size()) {
        GVariant* all = g_variant_ref_sink(impl->properties(id, nullptr));
        value = g_variant_lookup_value(all, name, nullptr);
        g_variant_unref(all);
      }
    }
    if (value == nullptr) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "no property %s on entry %d", name, id);
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
  } else if (m == "Event" || m == "EventGroup") {
    std::vector<std::pair<gint32, std::string>> events;
    if (m == "Event") {
      gint32 id = 0;
      const char* event = nullptr;
      g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
      events.emplace_back(id, event);
    } else {
      GVariantIter* iter = nullptr;
      g_variant_get(parameters, "(a(isvu))", &iter);
      gint32 id = 0;
      const char* event = nullptr;
      while (g_variant_iter_loop(iter, "(i&svu)", &id, &event, nullptr, nullptr))
        events.emplace_back(id, event);
      g_variant_iter_free(iter);
    }
    std::vector<std::string> clicked;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    bool unknown = false;
    for (const auto& [id, event] : events) {
      std::string key;
      GVariant* changed = nullptr;
      if (event != "clicked") {
        // Hover, open and close need no answer of ours; an unknown id is still an error.
        std::lock_guard lock(impl->mutex);
        if (id < 0 || static_cast<std::size_t>(id) >= impl->nodes.size()) {
          g_variant_builder_add(&errors, "i", id);
          unknown = true;
        }
        continue;
      }
      if (!impl->click(id, key, changed)) {
        g_variant_builder_add(&errors, "i", id);
        unknown = true;
        continue;
      }
      if (changed != nullptr) impl->emit_changed(changed);
      if (!key.empty()) clicked.push_back(key);
    }
    if (m == "Event") {
      g_variant_builder_clear(&errors);
      if (unknown) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "no such menu entry");
        return;
      }
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    }
    deliver(impl, clicked);
  } else if (m == "AboutToShow") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (m == "AboutToShowGroup") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                  g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no method %s", method);
  }
}

const GDBusInterfaceVTable kItemVTable = {call_item, get_item_property, nullptr, {}};
const GDBusInterfaceVTable kMenuVTable = {call_menu, get_menu_property, nullptr, {}};

void on_name_acquired(GDBusConnection*, const char*, gpointer data) {
  auto* impl = static_cast<Tray::Impl*>(data);
  impl->name_acquired = true;
  impl->register_with_watcher();
}

void on_name_lost(GDBusConnection*, const char*, gpointer data) {
  static_cast<Tray::Impl*>(data)->name_acquired = false;
}

void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer data) {
  auto* impl = static_cast<Tray::Impl*>(data);
  impl->watcher_present = true;
  impl->register_with_watcher();
}

void on_watcher_vanished(GDBusConnection*, const char*, gpointer data) {
  static_cast<Tray::Impl*>(data)->watcher_present = false;
}

const Node* find_check(const std::vector<Node>& nodes, const std::string& id, std::int32_t* index) {
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    if (nodes[i].kind == MenuEntry::Kind::Check && nodes[i].key == id) {
      if (index != nullptr) *index = static_cast<std::int32_t>(i);
      return &nodes[i];
    }
  }
  return nullptr;
}

std::atomic<unsigned> g_item_count{0};

}  // namespace

Tray::Tray() = default;
Tray::~Tray() = default;

MaybeError Tray::create(TraySettings settings, const std::string& item_id) {
  if (impl_) return Error{"the tray icon already exists"};
  const Image& icon = settings.icon;
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4)
    return Error{"the tray icon image is empty or does not match its size"};

  auto impl = std::make_unique<Impl>();
  GError* error = nullptr;
  impl->connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (impl->connection == nullptr) {
    Error failure{std::string("no session bus for the tray icon: ") + error->message};
    g_error_free(error);
    return failure;
  }
  impl->introspection = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  impl->item_id = item_id;
  impl->tooltip = settings.tooltip;
  impl->on_menu = std::move(settings.on_menu);
  impl->on_icon = std::move(settings.on_icon);
  impl->icon_width = icon.width;
  impl->icon_height = icon.height;
  impl->icon_argb.resize(icon.rgba.size());
  for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
    impl->icon_argb[i] = icon.rgba[i + 3];
    impl->icon_argb[i + 1] = icon.rgba[i];
    impl->icon_argb[i + 2] = icon.rgba[i + 1];
    impl->icon_argb[i + 3] = icon.rgba[i + 2];
  }
  impl->build_menu(settings.menu);

  impl->item_registration = g_dbus_connection_register_object(
      impl->connection, kItemPath, impl->introspection->interfaces[0], &kItemVTable, impl.get(),
      nullptr, &error);
  if (impl->item_registration != 0) {
    impl->menu_registration = g_dbus_connection_register_object(
        impl->connection, kMenuPath, impl->introspection->interfaces[1], &kMenuVTable, impl.get(),
        nullptr, &error);
  }
  if (impl->menu_registration == 0) {
    Error failure{std::string("cannot export the tray icon: ") + error->message};
    g_error_free(error);
    return failure;
  }

  impl->name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
               std::to_string(++g_item_count);
  impl->own_id = g_bus_own_name_on_connection(impl->connection, impl->name.c_str(),
                                              G_BUS_NAME_OWNER_FLAGS_NONE, on_name_acquired,
                                              on_name_lost, impl.get(), nullptr);
  impl->watch_id =
      g_bus_watch_name_on_connection(impl->connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     on_watcher_appeared, on_watcher_vanished, impl.get(), nullptr);
  impl_ = std::move(impl);
  return std::nullopt;
}

std::optional<bool> Tray::checked(const std::string& id) const {
  if (!impl_) return std::nullopt;
  std::lock_guard lock(impl_->mutex);
  const Node* node = find_check(impl_->nodes, id, nullptr);
  if (node == nullptr) return std::nullopt;
  return node->checked;
}

MaybeError Tray::set_checked(const std::string& id, bool checked) {
  if (!impl_) return Error{"there is no tray icon"};
  GVariant* changed = nullptr;
  {
    std::lock_guard lock(impl_->mutex);
    std::int32_t index = 0;
    if (find_check(impl_->nodes, id, &index) == nullptr)
      return Error{"the tray menu has no check item \"" + id + "\""};
    Node& node = impl_->nodes[index];
    if (node.checked == checked) return std::nullopt;
    node.checked = checked;
    ++impl_->revision;
    changed = g_variant_new("(i@a{sv})", index, impl_->properties(index, nullptr));
  }
  impl_->emit_changed(changed);
  return std::nullopt;
}

std::string Tray::bus_name() const { return impl_ ? impl_->name : std::string(); }

}  // namespace tolvenar::host::gtk
