// A plain GTK + WebKitGTK program that opens further windows the way such a program would:
// every window its own GtkWindow with a fresh web view in the default web context (no
// related view, as the shell builds its windows), presented with the focus in its web view
// (as the shell builds its main and further windows), no scripts, no handlers, default
// settings.
// The first window opens the address of the first argument; each SIGUSR2 opens one more
// window, number n (from 1), on the second argument with n appended.
//   bare_windows FIRST-ADDRESS FURTHER-ADDRESS-PREFIX
#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <string>

namespace {

int open_windows = 0;
int further = 0;
const char* further_prefix = nullptr;

void on_destroy(GtkWidget*, gpointer) {
  if (--open_windows == 0) gtk_main_quit();
}

void open_window(const std::string& address) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
  ++open_windows;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(view);
}

gboolean on_open_signal(gpointer) {
  open_window(further_prefix + std::to_string(++further));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 3) return 2;
  further_prefix = argv[2];
  g_unix_signal_add(SIGUSR2, on_open_signal, nullptr);
  open_window(argv[1]);
  gtk_main();
  return 0;
}
