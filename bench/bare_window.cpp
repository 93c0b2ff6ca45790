// tolvenar-bench-bare URL [CA_PEM]: the footprint benchmark's reference, a bare WebKitGTK
// window on one page with the toolkit's default settings, the size of the program's main
// window. The certificate, when given, is trusted for the URL's host (the local fake site).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: tolvenar-bench-bare URL [CA_PEM]\n");
    return 2;
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  if (argc > 2) {
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(argv[2], &error);
    GUri* uri = g_uri_parse(argv[1], G_URI_FLAGS_NONE, nullptr);
    if (certificate && uri && g_uri_get_host(uri)) {
      webkit_web_context_allow_tls_certificate_for_host(context, certificate, g_uri_get_host(uri));
    }
    if (uri) g_uri_unref(uri);
    if (certificate) g_object_unref(certificate);
    g_clear_error(&error);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare WebKitGTK window");
  gtk_window_set_default_size(GTK_WINDOW(window), 1360, 860);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
