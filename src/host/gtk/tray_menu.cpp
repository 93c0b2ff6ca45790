// The tray's menu, exported over the com.canonical.dbusmenu protocol.
#include <string>
#include <utility>
#include <vector>

#include "host/gtk/dbus_marshal.h"
#include "host/gtk/tray_impl.h"

namespace tolvenar::host::gtk {
namespace {

constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

using dbus::wants;

std::string menu_label(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

}  // namespace

// Appends the entry and, depth first, its children, so an entry's id is its index and a submenu
// comes right before its subtree. For example, [A, S{B, C}, D] under the root gives A 1, S 2, B 3,
// C 4, D 5, and the root's children are 1, 2, 5. Children of an entry that is not a submenu are
// dropped.
std::int32_t Tray::Impl::add(const MenuEntry& entry) {
  const auto id = static_cast<std::int32_t>(nodes.size());
  Node node;
  node.kind = entry.kind;
  node.key = entry.id;
  node.text = entry.text;
  node.label = menu_label(entry.text);
  node.enabled = entry.enabled;
  // The check mark is kept only for a Check entry; any other kind always reads as unchecked.
  node.checked = entry.kind == MenuEntry::Kind::Check && entry.checked;
  nodes.push_back(std::move(node));
  if (entry.kind == MenuEntry::Kind::Submenu) {
    for (const auto& child : entry.children) {
      const std::int32_t child_id = add(child);
      // Indexes `nodes` again after each recursive add: its push_back may reallocate and leave a
      // held reference dangling.
      nodes[id].children.push_back(child_id);
    }
  }
  return id;
}

// Entry 0 is a nameless submenu that holds the top-level entries. The dbusmenu requests ask for it
// as the parent of the whole menu.
void Tray::Impl::build_menu(const std::vector<MenuEntry>& entries) {
  nodes.clear();
  nodes.push_back(Node{MenuEntry::Kind::Submenu, "", "", "", true, false, {}});
  for (const auto& entry : entries) {
    const std::int32_t id = add(entry);
    nodes[0].children.push_back(id);
  }
}

// Builds the a{sv} of the entry, restricted by `wants` to the requested names. The root gives only
// children-display, and a separator gives only its type. "enabled" is sent only when false, so an
// entry that leaves it out counts as enabled. click and GetProperty pass nullptr for the names.
GVariant* Tray::Impl::properties(std::int32_t id, GVariant* names) const {
  const Node& node = nodes[id];
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  if (id == 0) {
    if (wants(names, "children-display"))
      dbus::add_entry(&builder, "children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&builder);
  }
  if (node.kind == MenuEntry::Kind::Separator) {
    if (wants(names, "type")) dbus::add_entry(&builder, "type", g_variant_new_string("separator"));
    return g_variant_builder_end(&builder);
  }
  if (wants(names, "label"))
    dbus::add_entry(&builder, "label", g_variant_new_string(node.label.c_str()));
  if (!node.enabled && wants(names, "enabled"))
    dbus::add_entry(&builder, "enabled", g_variant_new_boolean(FALSE));
  if (node.kind == MenuEntry::Kind::Check) {
    if (wants(names, "toggle-type"))
      dbus::add_entry(&builder, "toggle-type", g_variant_new_string("checkmark"));
    if (wants(names, "toggle-state"))
      dbus::add_entry(&builder, "toggle-state", g_variant_new_int32(node.checked ? 1 : 0));
  }
  if (node.kind == MenuEntry::Kind::Submenu && wants(names, "children-display"))
    dbus::add_entry(&builder, "children-display", g_variant_new_string("submenu"));
  return g_variant_builder_end(&builder);
}

// depth -1 takes the whole subtree, 0 only the entry itself, and n takes n levels of children. For
// example, depth 1 from the root lists each top-level entry, each with an empty child array. Each
// child layout is wrapped in a variant, as the av signature requires.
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
  // A disabled entry still counts as found. `deliver` and `changed` are left as the caller set
  // them, so callers start them empty.
  if (!node.enabled) return true;
  if (node.kind == MenuEntry::Kind::Check) {
    node.checked = !node.checked;
    // The revision goes with every GetLayout reply. It changes only here, because only check marks
    // ever change.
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
  // Wraps the one changed entry as the updated-properties list, with an empty removed-properties
  // list. A null destination sends the signal to every listener. The builder consumes the floating
  // `changed`.
  GVariantBuilder updated;
  g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
  g_variant_builder_add_value(&updated, changed_props);
  g_dbus_connection_emit_signal(
      connection, nullptr, kMenuPath, kMenuInterface, "ItemsPropertiesUpdated",
      g_variant_new("(a(ia{sv})@a(ias))", &updated, dbus::empty_array("(ias)")), nullptr);
}

// Any other name gives nullptr, which get_menu_property hands to dbus::property_or_error together
// with that name.
GVariant* Tray::Impl::menu_property(const char* property) const {
  const std::string p = property;
  if (p == "Version") return g_variant_new_uint32(3);
  if (p == "TextDirection") return g_variant_new_string("ltr");
  if (p == "Status") return g_variant_new_string("normal");
  if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

namespace {

GVariant* get_menu_property(GDBusConnection*, const char*, const char*, const char*,
                            const char* property, GError** error, gpointer data) {
  return dbus::property_or_error(static_cast<Tray::Impl*>(data)->menu_property(property), property,
                                 error);
}

// Answers a click on an entry and then hands its id to the menu handler.
void deliver(Tray::Impl* impl, const std::vector<std::string>& ids) {
  // A copy: the handler outlives anything it does to the tray.
  const auto on_menu = impl->on_menu;
  // With no handler set, the clicks still flipped their marks, but no id goes anywhere.
  if (!on_menu) return;
  for (const auto& id : ids) on_menu(id);
}

// Locks `mutex` only around reads of `nodes`, and sends each reply after unlocking. For Event and
// EventGroup, the menu handler is called after the reply and with no lock held: std::mutex is not
// recursive, so a handler that reaches the menu's locked methods would otherwise deadlock.
void call_menu(GDBusConnection*, const char*, const char*, const char*, const char* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* impl = static_cast<Tray::Impl*>(data);
  const std::string m = method;
  if (m == "GetLayout") {
    // A request asks for the whole menu with parent 0 and depth -1.
    gint32 parent = 0, depth = -1;
    g_autoptr(GVariant) names = nullptr;
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
    std::unique_lock lock(impl->mutex);
    if (parent < 0 || static_cast<std::size_t>(parent) >= impl->nodes.size()) {
      lock.unlock();
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "no menu entry %d", parent);
      return;
    }
    // The revision is read under the same lock as the layout, so a concurrent click cannot pair a
    // new mark with an old revision.
    GVariant* reply =
        g_variant_new("(u@(ia{sv}av))", impl->revision, impl->layout(parent, depth, names));
    lock.unlock();
    g_dbus_method_invocation_return_value(invocation, reply);
  } else if (m == "GetGroupProperties") {
    g_autoptr(GVariant) ids = nullptr;
    g_autoptr(GVariant) names = nullptr;
    g_variant_get(parameters, "(@ai@as)", &ids, &names);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
    {
      std::lock_guard lock(impl->mutex);
      gsize count = 0;
      const auto* wanted =
          static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
      // An empty id list means every entry, the root included.
      if (count == 0) {
        for (std::size_t id = 0; id < impl->nodes.size(); ++id)
          g_variant_builder_add(&builder, "(i@a{sv})", static_cast<gint32>(id),
                                impl->properties(static_cast<std::int32_t>(id), names));
      }
      for (gsize i = 0; i < count; ++i) {
        // Unknown ids are skipped quietly here, unlike in Event and EventGroup.
        if (wanted[i] < 0 || static_cast<std::size_t>(wanted[i]) >= impl->nodes.size()) continue;
        g_variant_builder_add(&builder, "(i@a{sv})", wanted[i], impl->properties(wanted[i], names));
      }
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &builder));
  } else if (m == "GetProperty") {
    gint32 id = 0;
    const char* name = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &name);
    g_autoptr(GVariant) value = nullptr;
    {
      std::lock_guard lock(impl->mutex);
      if (id >= 0 && static_cast<std::size_t>(id) < impl->nodes.size()) {
        // Sinks the floating result so that g_autoptr frees it. The lookup returns its own
        // reference to the value, or null.
        g_autoptr(GVariant) all = g_variant_ref_sink(impl->properties(id, nullptr));
        value = g_variant_lookup_value(all, name, nullptr);
      }
    }
    // The error covers both an id out of range and a name absent from the entry's set.
    if (value == nullptr) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "no property %s on entry %d", name, id);
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  } else if (m == "Event" || m == "EventGroup") {
    std::vector<std::pair<gint32, std::string>> events;
    if (m == "Event") {
      gint32 id = 0;
      const char* event = nullptr;
      // The event data and timestamp are not read.
      g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
      events.emplace_back(id, event);
    } else {
      g_autoptr(GVariantIter) iter = nullptr;
      g_variant_get(parameters, "(a(isvu))", &iter);
      gint32 id = 0;
      const char* event = nullptr;
      // `event` points into the iterator and is valid for one pass only; emplace_back copies it
      // into a std::string.
      while (g_variant_iter_loop(iter, "(i&svu)", &id, &event, nullptr, nullptr))
        events.emplace_back(id, event);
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
      // false here only means the id is out of range.
      if (!impl->click(id, key, changed)) {
        g_variant_builder_add(&errors, "i", id);
        unknown = true;
        continue;
      }
      // The change is emitted once per click, after click has released the mutex.
      if (changed != nullptr) impl->emit_changed(changed);
      if (!key.empty()) clicked.push_back(key);
    }
    // Event takes a single id and answers with an error when that id is unknown. EventGroup
    // instead returns the list of the ids it could not find.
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
    // The handler runs in the order of the clicks. This comes after the reply, so the caller is
    // already answered when the program acts.
    deliver(impl, clicked);
  } else if (m == "AboutToShow") {
    // false means no layout update is needed; the menu's structure never changes once built.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (m == "AboutToShowGroup") {
    // Returns both the updates-needed list and the id-errors list, and both are empty.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", dbus::empty_array("i"), dbus::empty_array("i")));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no method %s", method);
  }
}

}  // namespace

// There is no set-property handler, so the menu's properties cannot be written.
const GDBusInterfaceVTable kMenuVTable = {call_menu, get_menu_property, nullptr, {}};

}  // namespace tolvenar::host::gtk
