// The tray's menu shown from a window: a button over the page that opens a GtkMenu of the
// tray's own entries. Nothing is copied but the marks of the moment the menu opens; a click
// goes through the same path as a panel's click.
#include <string>

#include "host/gtk/tray_impl.h"

namespace tolvenar::host::gtk {

namespace {

constexpr const char* kEntryKey = "tolvenar-tray-entry";

void on_item_activate(GtkMenuItem* item, gpointer data) {
  const auto id =
      static_cast<std::int32_t>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kEntryKey)));
  static_cast<Tray::Impl*>(data)->activate(id);
}

// The menu goes once it is closed; an item's activation comes after the close, so not
// before the main loop is idle again. The reference keeps it for that moment even when its
// button goes first (a panel appearing meanwhile takes the button away).
void on_menu_closed(GtkMenuShell* menu, gpointer) {
  g_idle_add(
      [](gpointer widget) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(widget));
        g_object_unref(widget);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(menu));
}

void on_button_clicked(GtkButton* button, gpointer data) {
  auto* impl = static_cast<Tray::Impl*>(data);
  GtkWidget* menu = nullptr;
  {
    std::lock_guard lock(impl->mutex);
    menu = impl->window_menu(0);
  }
  gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(button), nullptr);
  g_signal_connect(menu, "deactivate", G_CALLBACK(on_menu_closed), nullptr);
  gtk_widget_show_all(menu);
  // No event given: GTK takes the current one itself (a copy of it would be ours to free).
  gtk_menu_popup_at_widget(GTK_MENU(menu), GTK_WIDGET(button), GDK_GRAVITY_SOUTH_EAST,
                           GDK_GRAVITY_NORTH_EAST, nullptr);
  // GTK gives a popup up without a word when it cannot take the pointer and keyboard
  // (another program holds them); that menu is never deactivated, so it goes here.
  if (!gtk_widget_get_visible(menu)) on_menu_closed(GTK_MENU_SHELL(menu), nullptr);
}

}  // namespace

GtkWidget* Tray::Impl::window_menu(std::int32_t parent) {
  GtkWidget* menu = gtk_menu_new();
  for (std::int32_t id : nodes[parent].children) {
    const Node& node = nodes[id];
    GtkWidget* item = nullptr;
    switch (node.kind) {
      case MenuEntry::Kind::Separator:
        item = gtk_separator_menu_item_new();
        break;
      case MenuEntry::Kind::Submenu:
        item = gtk_menu_item_new_with_label(node.text.c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), window_menu(id));
        break;
      case MenuEntry::Kind::Check:
        item = gtk_check_menu_item_new_with_label(node.text.c_str());
        // Before the handler is connected: setting the mark activates the item.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node.checked);
        break;
      case MenuEntry::Kind::Item:
        item = gtk_menu_item_new_with_label(node.text.c_str());
        break;
    }
    gtk_widget_set_sensitive(item, node.enabled);
    if (node.kind == MenuEntry::Kind::Item || node.kind == MenuEntry::Kind::Check) {
      g_object_set_data(G_OBJECT(item), kEntryKey, GINT_TO_POINTER(id));
      g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  return menu;
}

void Tray::Impl::activate(std::int32_t id) {
  std::string key;
  GVariant* changed = nullptr;
  if (!click(id, key, changed)) return;
  if (changed != nullptr) emit_changed(changed);
  // A copy: the handler outlives anything it does to the tray.
  const auto handler = on_menu;
  if (handler && !key.empty()) handler(key);
}

GtkWidget* Tray::new_menu_button() {
  if (!impl_) return nullptr;
  GtkWidget* button = gtk_button_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, "Menu");
  g_signal_connect(button, "clicked", G_CALLBACK(on_button_clicked), impl_.get());
  return button;
}

}  // namespace tolvenar::host::gtk
