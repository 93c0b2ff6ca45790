// The tray icon as a panel sees it over D-Bus: the test plays the StatusNotifierWatcher,
// reads the menu with GetLayout and clicks entries with Event(id, "clicked").
#include "host/gtk/tray.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "fake_watcher.h"
#include "support.h"

namespace tolvenar::host::gtk {
namespace {

using testing::call;
using testing::FakeWatcher;
using testing::new_bus_connection;
using testing::spin_until;

// One entry of the menu as read back with GetLayout.
struct ReadEntry {
  gint32 id = 0;
  std::map<std::string, std::string> props;  // printed values
  std::vector<ReadEntry> children;
};

ReadEntry read_entry(GVariant* layout) {
  ReadEntry entry;
  GVariant* props = nullptr;
  GVariantIter* children = nullptr;
  g_variant_get(layout, "(i@a{sv}av)", &entry.id, &props, &children);
  GVariantIter iter;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_iter_init(&iter, props);
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    gchar* printed = g_variant_print(value, FALSE);
    entry.props[key] = printed;
    g_free(printed);
    g_variant_unref(value);
  }
  GVariant* child = nullptr;
  while (g_variant_iter_next(children, "v", &child)) {
    entry.children.push_back(read_entry(child));
    g_variant_unref(child);
  }
  g_variant_iter_free(children);
  g_variant_unref(props);
  return entry;
}

std::vector<MenuEntry> sample_menu() {
  using K = MenuEntry::Kind;
  return {
      {K::Item, "open", "Open Tolvenar", true, false, {}},
      {K::Separator, "", "", true, false, {}},
      {K::Submenu,
       "overlay",
       "In-game overlay",
       true,
       false,
       {
           {K::Check, "ov_on", "Show during Mayhem games", true, true, {}},
           {K::Separator, "", "", true, false, {}},
           {K::Check, "ov_left", "Left side", true, true, {}},
       }},
      {K::Check, "notes", "Patch notifications", true, false, {}},
      {K::Item, "off", "Not now", false, false, {}},
      {K::Item, "quit", "Quit_Tolvenar", true, false, {}},
  };
}

// A 2 x 1 icon with a different value in every channel, and a larger size of it (2 x 2).
Image sample_icon() { return Image{{1, 2, 3, 4, 5, 6, 7, 8}, 2, 1}; }
Image larger_sample_icon() {
  return Image{{11, 12, 13, 14, 15, 16, 17, 18, 21, 22, 23, 24, 25, 26, 27, 28}, 2, 2};
}

class TrayTest : public ::testing::Test {
 protected:
  TraySettings settings() {
    TraySettings s;
    s.icon = sample_icon();
    s.larger_icons = {larger_sample_icon()};
    s.tooltip = "Tolvenar";
    s.menu = sample_menu();
    s.on_menu = [this](const std::string& id) {
      menu_events.push_back(id);
      marks_seen.push_back(tray.checked(id));
    };
    s.on_icon = [this](TrayIconEvent event) { icon_events.push_back(event); };
    s.on_shown = [this](bool shown) { shown_told.push_back(shown); };
    return s;
  }

  GVariant* menu_call(FakeWatcher& watcher, const char* method, GVariant* params,
                      std::string* error = nullptr) {
    return call(watcher.connection(), tray.bus_name(), Tray::kMenuPath, "com.canonical.dbusmenu",
                method, params, error);
  }

  ReadEntry layout(FakeWatcher& watcher) {
    GVariant* reply = menu_call(watcher, "GetLayout",
                                g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    EXPECT_NE(reply, nullptr);
    if (reply == nullptr) return {};
    GVariant* tree = g_variant_get_child_value(reply, 1);
    ReadEntry root = read_entry(tree);
    g_variant_unref(tree);
    g_variant_unref(reply);
    return root;
  }

  bool click(FakeWatcher& watcher, gint32 id, std::string* error = nullptr) {
    GVariant* reply =
        menu_call(watcher, "Event",
                  g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), error);
    if (reply != nullptr) g_variant_unref(reply);
    return reply != nullptr;
  }

  // A shown window holding the tray's menu button, and the button.
  std::pair<GtkWidget*, GtkWidget*> shown_menu_button() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* button = tray.new_menu_button();
    gtk_container_add(GTK_CONTAINER(window), button);
    gtk_widget_show_all(window);
    return {window, button};
  }

  Tray tray;
  std::vector<std::string> menu_events;
  std::vector<std::optional<bool>> marks_seen;
  std::vector<TrayIconEvent> icon_events;
  std::vector<bool> shown_told;
};

TEST_F(TrayTest, PanelReadsIconAndMenuAndClicksFlipMarksBeforeTheEvent) {
  FakeWatcher watcher;
  ASSERT_TRUE(tray.create(settings()).ok());
  ASSERT_TRUE(spin_until([&] { return !watcher.registered.empty(); }));
  EXPECT_EQ(watcher.registered[0].service, tray.bus_name());

  // The item's properties as a panel reads them.
  GVariant* all = call(watcher.connection(), tray.bus_name(), Tray::kItemPath,
                       "org.freedesktop.DBus.Properties", "GetAll",
                       g_variant_new("(s)", "org.kde.StatusNotifierItem"));
  ASSERT_NE(all, nullptr);
  GVariant* props = g_variant_get_child_value(all, 0);
  gboolean is_menu = TRUE;
  const char* menu_path = nullptr;
  EXPECT_TRUE(g_variant_lookup(props, "ItemIsMenu", "b", &is_menu));
  EXPECT_FALSE(is_menu);
  EXPECT_TRUE(g_variant_lookup(props, "Menu", "&o", &menu_path));
  EXPECT_STREQ(menu_path, "/MenuBar");
  // The icon, then its larger size; the RGBA pixels as ARGB in network byte order.
  GVariant* pixmap = g_variant_lookup_value(props, "IconPixmap", G_VARIANT_TYPE("a(iiay)"));
  ASSERT_NE(pixmap, nullptr);
  const struct {
    gint32 width, height;
    std::vector<guint8> argb;
  } pixmaps[] = {{2, 1, {4, 1, 2, 3, 8, 5, 6, 7}},
                 {2, 2, {14, 11, 12, 13, 18, 15, 16, 17, 24, 21, 22, 23, 28, 25, 26, 27}}};
  ASSERT_EQ(g_variant_n_children(pixmap), std::size(pixmaps));
  for (std::size_t i = 0; i < std::size(pixmaps); ++i) {
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(pixmap, i, "(ii@ay)", &width, &height, &bytes);
    EXPECT_EQ(width, pixmaps[i].width);
    EXPECT_EQ(height, pixmaps[i].height);
    gsize size = 0;
    const auto* argb = static_cast<const guint8*>(g_variant_get_fixed_array(bytes, &size, 1));
    EXPECT_EQ(std::vector<guint8>(argb, argb + size), pixmaps[i].argb) << i;
    g_variant_unref(bytes);
  }
  const char* tip = nullptr;
  EXPECT_TRUE(
      g_variant_lookup(props, "ToolTip", "(&sa(iiay)&s&s)", nullptr, nullptr, &tip, nullptr));
  EXPECT_STREQ(tip, "Tolvenar");
  // The item's id is the app id (whether it also names a themed icon: tray_icon_test.cpp).
  const char* item_id = nullptr;
  EXPECT_TRUE(g_variant_lookup(props, "Id", "&s", &item_id));
  EXPECT_STREQ(item_id, "com.tolvenar.app");
  g_variant_unref(pixmap);
  g_variant_unref(props);
  g_variant_unref(all);

  // The menu's structure and marks.
  ReadEntry root = layout(watcher);
  ASSERT_EQ(root.children.size(), 6u);
  const ReadEntry& open = root.children[0];
  const ReadEntry& overlay = root.children[2];
  const ReadEntry& notes = root.children[3];
  const ReadEntry& off = root.children[4];
  EXPECT_EQ(open.props.at("label"), "'Open Tolvenar'");
  EXPECT_EQ(open.props.count("toggle-type"), 0u);
  EXPECT_EQ(root.children[1].props.at("type"), "'separator'");
  EXPECT_EQ(overlay.props.at("children-display"), "'submenu'");
  ASSERT_EQ(overlay.children.size(), 3u);
  EXPECT_EQ(overlay.children[0].props.at("toggle-type"), "'checkmark'");
  EXPECT_EQ(overlay.children[0].props.at("toggle-state"), "1");
  EXPECT_EQ(overlay.children[1].props.at("type"), "'separator'");
  EXPECT_EQ(notes.props.at("toggle-state"), "0");
  EXPECT_EQ(off.props.at("enabled"), "false");
  EXPECT_EQ(root.children[5].props.at("label"), "'Quit__Tolvenar'");  // no mnemonic

  // Watch what a panel would be told about changed marks.
  std::vector<std::string> updates;
  const guint subscription = g_dbus_connection_signal_subscribe(
      watcher.connection(), tray.bus_name().c_str(), "com.canonical.dbusmenu",
      "ItemsPropertiesUpdated", Tray::kMenuPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
         gpointer data) {
        gchar* printed = g_variant_print(parameters, FALSE);
        static_cast<std::vector<std::string>*>(data)->push_back(printed);
        g_free(printed);
      },
      &updates, nullptr);

  // A click on a check item: the mark is already flipped when the handler runs.
  ASSERT_TRUE(click(watcher, notes.id));
  ASSERT_TRUE(spin_until([&] { return updates.size() == 1; }));
  ASSERT_EQ(menu_events, (std::vector<std::string>{"notes"}));
  EXPECT_EQ(marks_seen[0], std::optional<bool>(true));
  EXPECT_EQ(tray.checked("notes"), std::optional<bool>(true));
  EXPECT_NE(updates[0].find("'toggle-state': <1>"), std::string::npos) << updates[0];
  EXPECT_EQ(layout(watcher).children[3].props.at("toggle-state"), "1");

  // Inside the submenu, and back.
  ASSERT_TRUE(click(watcher, overlay.children[0].id));
  EXPECT_EQ(tray.checked("ov_on"), std::optional<bool>(false));
  EXPECT_EQ(marks_seen.back(), std::optional<bool>(false));

  // Plain items deliver their id; separators, submenus and disabled items deliver nothing.
  ASSERT_TRUE(click(watcher, open.id));
  ASSERT_TRUE(click(watcher, root.children[1].id));
  ASSERT_TRUE(click(watcher, overlay.id));
  ASSERT_TRUE(click(watcher, off.id));
  EXPECT_EQ(menu_events, (std::vector<std::string>{"notes", "ov_on", "open"}));
  EXPECT_EQ(marks_seen.back(), std::nullopt);  // "open" has no mark
  std::string error;
  EXPECT_FALSE(click(watcher, 999, &error));
  EXPECT_FALSE(error.empty());

  // Setting a mark from the program tells the panel and never calls the menu handler.
  updates.clear();
  EXPECT_TRUE(tray.set_checked("ov_left", false).ok());
  EXPECT_EQ(tray.checked("ov_left"), std::optional<bool>(false));
  ASSERT_TRUE(spin_until([&] { return updates.size() == 1; }));
  EXPECT_EQ(layout(watcher).children[2].children[2].props.at("toggle-state"), "0");
  GVariant* group = menu_call(
      watcher, "GetGroupProperties",
      g_variant_new_parsed("([%i, %i], ['toggle-state'])", overlay.children[2].id, notes.id));
  ASSERT_NE(group, nullptr);
  gchar* printed = g_variant_print(group, FALSE);
  EXPECT_EQ(std::string(printed), "([(" + std::to_string(overlay.children[2].id) +
                                      ", {'toggle-state': <0>}), (" + std::to_string(notes.id) +
                                      ", {'toggle-state': <1>})],)");
  g_free(printed);
  g_variant_unref(group);
  EXPECT_EQ(menu_events.size(), 3u);

  // EventGroup: a batch of clicks, unknown ids reported back.
  group = menu_call(
      watcher, "EventGroup",
      g_variant_new_parsed("([(%i, 'clicked', <0>, uint32 0), (999, 'clicked', <0>, uint32 0)],)",
                           overlay.children[2].id));
  ASSERT_NE(group, nullptr);
  printed = g_variant_print(group, FALSE);
  EXPECT_STREQ(printed, "([999],)");
  g_free(printed);
  g_variant_unref(group);
  EXPECT_EQ(menu_events.back(), "ov_left");
  EXPECT_EQ(tray.checked("ov_left"), std::optional<bool>(true));

  // Only check items have marks.
  EXPECT_EQ(tray.checked("open"), std::nullopt);
  EXPECT_EQ(tray.checked("nope"), std::nullopt);
  EXPECT_FALSE(tray.set_checked("open", true).ok());
  EXPECT_FALSE(tray.set_checked("nope", true).ok());

  g_dbus_connection_signal_unsubscribe(watcher.connection(), subscription);
}

TEST_F(TrayTest, ActivateIsTheLeftClickAndContextMenuTheRightClick) {
  FakeWatcher watcher;
  ASSERT_TRUE(tray.create(settings()).ok());
  ASSERT_TRUE(spin_until([&] { return !watcher.registered.empty(); }));
  for (const char* method : {"Activate", "ContextMenu", "SecondaryActivate"}) {
    GVariant* reply = call(watcher.connection(), tray.bus_name(), Tray::kItemPath,
                           "org.kde.StatusNotifierItem", method, g_variant_new("(ii)", 10, 20));
    ASSERT_NE(reply, nullptr) << method;
    g_variant_unref(reply);
  }
  EXPECT_EQ(icon_events,
            (std::vector<TrayIconEvent>{TrayIconEvent::LeftClick, TrayIconEvent::RightClick,
                                        TrayIconEvent::Other}));
  EXPECT_TRUE(menu_events.empty());
}

TEST_F(TrayTest, StartsWithoutWatcherAndRegistersWhenOneAppears) {
  ASSERT_TRUE(tray.create(settings()).ok());
  // The name is taken on the bus although nobody shows the icon yet.
  GDBusConnection* other = new_bus_connection();
  ASSERT_TRUE(spin_until([&] {
    GVariant* reply =
        call(other, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
             "NameHasOwner", g_variant_new("(s)", tray.bus_name().c_str()));
    gboolean owned = FALSE;
    if (reply != nullptr) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    return owned == TRUE;
  }));
  g_object_unref(other);

  auto watcher = std::make_unique<FakeWatcher>();
  ASSERT_TRUE(spin_until([&] { return !watcher->registered.empty(); }));
  EXPECT_EQ(watcher->registered[0].service, tray.bus_name());

  // A panel that restarts gets the icon again.
  watcher.reset();
  watcher = std::make_unique<FakeWatcher>();
  ASSERT_TRUE(spin_until([&] { return !watcher->registered.empty(); }));
  EXPECT_EQ(watcher->registered[0].service, tray.bus_name());
  ASSERT_TRUE(click(*watcher, layout(*watcher).children[3].id));
  EXPECT_EQ(menu_events, (std::vector<std::string>{"notes"}));
}

TEST_F(TrayTest, FollowsWhetherAPanelShowsTheIcon) {
  using Tell = FakeWatcher::Tell;
  // Taken as shown until the desktop answers; with no watcher, told once that nothing
  // shows the icon.
  EXPECT_FALSE(tray.shown());
  ASSERT_TRUE(tray.create(settings()).ok());
  EXPECT_TRUE(tray.shown());
  ASSERT_TRUE(spin_until([&] { return !shown_told.empty(); }));
  EXPECT_EQ(shown_told, std::vector<bool>{false});
  EXPECT_FALSE(tray.shown());

  // A watcher appears later with a host: shown, and the item registered with it.
  auto watcher = std::make_unique<FakeWatcher>();
  ASSERT_TRUE(spin_until([&] { return shown_told.size() == 2; }));
  EXPECT_TRUE(shown_told.back());
  EXPECT_TRUE(tray.shown());
  ASSERT_TRUE(spin_until([&] { return !watcher->registered.empty(); }));

  // Hosts come and go as the watcher tells, by either of its two ways. A new host gets the
  // item registered again.
  const struct {
    bool host;
    Tell tell;
  } steps[] = {{false, Tell::HostSignal},
               {true, Tell::HostSignal},
               {false, Tell::PropertiesChanged},
               {true, Tell::PropertiesChanged}};
  for (const auto& step : steps) {
    const std::size_t told = shown_told.size(), registrations = watcher->registered.size();
    watcher->set_host(step.host, step.tell);
    ASSERT_TRUE(spin_until([&] { return shown_told.size() == told + 1; }));
    EXPECT_EQ(shown_told.back(), step.host);
    EXPECT_EQ(tray.shown(), step.host);
    if (step.host && step.tell == Tell::HostSignal) {
      EXPECT_TRUE(spin_until([&] { return watcher->registered.size() > registrations; }));
    }
  }

  // The watcher goes away: no longer shown.
  watcher.reset();
  ASSERT_TRUE(spin_until([&] { return !tray.shown(); }));
  EXPECT_EQ(shown_told.back(), false);

  // A watcher without a host: registered with, but still not shown until a host comes.
  const std::size_t told = shown_told.size();
  watcher = std::make_unique<FakeWatcher>(false);
  ASSERT_TRUE(spin_until([&] { return !watcher->registered.empty(); }));
  EXPECT_FALSE(tray.shown());
  watcher->set_host(true, Tell::HostSignal);
  ASSERT_TRUE(spin_until([&] { return tray.shown(); }));
  // Told only of that change: nothing counted as shown before it.
  EXPECT_EQ(shown_told.size(), told + 1);
}

TEST_F(TrayTest, WindowMenuIsTheTraysOwnMenu) {
  FakeWatcher watcher;
  ASSERT_TRUE(tray.create(settings()).ok());
  auto [window, button] = shown_menu_button();
  ASSERT_NE(button, nullptr);

  // Opens the menu from the button; its items by text, submenus' included.
  auto open = [&] {
    gtk_button_clicked(GTK_BUTTON(button));
    GList* menus = gtk_menu_get_for_attach_widget(button);
    EXPECT_NE(menus, nullptr);
    return menus ? GTK_MENU(g_list_last(menus)->data) : nullptr;
  };
  std::function<GtkMenuItem*(GtkMenu*, const std::string&)> find =
      [&](GtkMenu* menu, const std::string& text) -> GtkMenuItem* {
    GtkMenuItem* found = nullptr;
    g_autoptr(GList) items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* i = items; i && !found; i = i->next) {
      GtkMenuItem* item = GTK_MENU_ITEM(i->data);
      const char* label = gtk_menu_item_get_label(item);
      if (label && text == label) found = item;
      if (!found && gtk_menu_item_get_submenu(item))
        found = find(GTK_MENU(gtk_menu_item_get_submenu(item)), text);
    }
    return found;
  };
  auto texts = [](GtkMenu* menu) {
    std::vector<std::string> out;
    g_autoptr(GList) items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* i = items; i; i = i->next) {
      const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
      out.push_back(GTK_IS_SEPARATOR_MENU_ITEM(i->data) ? "--" : label ? label : "");
    }
    return out;
  };

  GtkMenu* menu = open();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(texts(menu),
            (std::vector<std::string>{"Open Tolvenar", "--", "In-game overlay",
                                      "Patch notifications", "Not now", "Quit_Tolvenar"}));
  GtkMenuItem* notes = find(menu, "Patch notifications");
  ASSERT_TRUE(GTK_IS_CHECK_MENU_ITEM(notes));
  EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(notes)));
  EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(find(menu, "Not now"))));
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(find(menu, "Left side"))));

  // A click there is a click on the tray's entry: the mark flips first, the handler hears
  // the id, and a panel reads the new mark.
  gtk_menu_item_activate(notes);
  EXPECT_EQ(menu_events, std::vector<std::string>{"notes"});
  EXPECT_EQ(marks_seen.back(), std::optional<bool>(true));
  EXPECT_EQ(layout(watcher).children[3].props.at("toggle-state"), "1");
  gtk_menu_item_activate(find(menu, "Quit_Tolvenar"));
  gtk_menu_item_activate(find(menu, "Left side"));
  EXPECT_EQ(menu_events, (std::vector<std::string>{"notes", "quit", "ov_left"}));
  EXPECT_EQ(tray.checked("ov_left"), std::optional<bool>(false));
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
  ASSERT_TRUE(spin_until([&] { return gtk_menu_get_for_attach_widget(button) == nullptr; }));

  // Marks changed elsewhere (a panel's click, the program) show the next time it opens.
  ASSERT_TRUE(click(watcher, layout(watcher).children[3].id));
  ASSERT_TRUE(tray.set_checked("ov_on", false).ok());
  menu = open();
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(
      gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(find(menu, "Patch notifications"))));
  EXPECT_FALSE(
      gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(find(menu, "Show during Mayhem games"))));
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
  gtk_widget_destroy(window);
}

// A popup GTK gives up on (another program holds the pointer, so it cannot take its grab)
// is never deactivated: the menu built for it goes all the same, its window too.
TEST_F(TrayTest, WindowMenuGoesWhenItsPopupIsGivenUp) {
  ASSERT_TRUE(tray.create(settings()).ok());
  auto [window, button] = shown_menu_button();
  g_autoptr(GList) before = gtk_window_list_toplevels();
  const testing::PointerHolder rival;
  ASSERT_TRUE(rival.holds());

  gtk_button_clicked(GTK_BUTTON(button));
  auto menu_gone = [&] {
    g_autoptr(GList) now = gtk_window_list_toplevels();
    for (GList* w = now; w; w = w->next)
      if (!g_list_find(before, w->data) && GTK_IS_MENU(gtk_bin_get_child(GTK_BIN(w->data))))
        return false;
    return gtk_menu_get_for_attach_widget(button) == nullptr;
  };
  EXPECT_TRUE(spin_until(menu_gone));
  gtk_widget_destroy(window);
}

// The click that opens the menu is not kept: the window it names holds no more references
// once the menu has gone.
TEST_F(TrayTest, WindowMenuKeepsNoCopyOfTheClickThatOpenedIt) {
  ASSERT_TRUE(tray.create(settings()).ok());
  auto [window, button] = shown_menu_button();
  GdkWindow* input = testing::input_window(button);
  const guint references = G_OBJECT(input)->ref_count;

  testing::pointer_click(input);
  GList* menus = gtk_menu_get_for_attach_widget(button);
  ASSERT_TRUE(menus != nullptr && gtk_widget_get_visible(GTK_WIDGET(menus->data)));  // open
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(menus->data));
  ASSERT_TRUE(spin_until([&] { return gtk_menu_get_for_attach_widget(button) == nullptr; }));
  EXPECT_EQ(G_OBJECT(input)->ref_count, references);
  gtk_widget_destroy(window);
}

TEST_F(TrayTest, RefusesABadIconAndASecondTray) {
  TraySettings bad = settings();
  bad.icon.rgba.pop_back();
  EXPECT_FALSE(tray.create(bad).ok());
  TraySettings empty = settings();
  empty.icon = Image{};
  EXPECT_FALSE(tray.create(empty).ok());
  TraySettings bad_larger = settings();
  bad_larger.larger_icons.front().height = 3;
  EXPECT_FALSE(tray.create(bad_larger).ok());
  EXPECT_EQ(tray.checked("notes"), std::nullopt);
  EXPECT_FALSE(tray.set_checked("notes", true).ok());

  ASSERT_TRUE(tray.create(settings()).ok());
  EXPECT_FALSE(tray.create(settings()).ok());
}

}  // namespace
}  // namespace tolvenar::host::gtk
