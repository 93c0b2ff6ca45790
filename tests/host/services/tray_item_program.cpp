// Puts a tray icon on the session bus and keeps it there until its standard input closes.
// The tray icon tests start it with XDG folders of their own: GTK reads its icon theme's
// folders once per process.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include "host/gtk/tray.h"

int main() {
  if (!gtk_init_check(nullptr, nullptr)) return 2;
  tolvenar::host::TraySettings settings;
  settings.icon = tolvenar::host::Image{{0x20, 0x40, 0x60, 0xff}, 1, 1};
  settings.tooltip = "Tolvenar";
  tolvenar::host::gtk::Tray tray;
  if (!tray.create(std::move(settings)).ok()) return 3;

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_fd_add(
      STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](int fd, GIOCondition, gpointer data) -> gboolean {
        char buffer[64];
        if (read(fd, buffer, sizeof buffer) > 0) return G_SOURCE_CONTINUE;
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
