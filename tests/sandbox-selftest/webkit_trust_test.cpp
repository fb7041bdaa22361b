// Runs inside the sandbox with --display: WebKit (GnuTLS through glib-networking) trusts
// the stand-in origin and shows its page on the private display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

#include "tests/origin/test_origin.h"

namespace {

// The WebKit and timer callbacks below share one of these through their user-data pointer. Each
// records a title or a failure, then quits `loop`, so the test body resumes with the result.
struct Outcome {
  GMainLoop* loop = nullptr;
  std::string title;
  std::string failure;
};

TEST(SandboxDisplay, PrivateDisplayOfTheSandboxSize) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GdkDisplay* display = gdk_display_get_default();
  ASSERT_NE(display, nullptr);
  // Compares the display GDK really connected to with the one the environment names.
  EXPECT_STREQ(gdk_display_get_name(display), std::getenv("DISPLAY"));
  GdkScreen* screen = gdk_screen_get_default();
  GdkWindow* root = gdk_screen_get_root_window(screen);
  // GDK reports the root window's size in scaled units, so these numbers hold at scale 1; with
  // GDK_SCALE=2 a 1280x800 screen would read 640x400.
  EXPECT_EQ(gdk_window_get_width(root), 1280);
  EXPECT_EQ(gdk_window_get_height(root), 800);
}

TEST(SandboxDisplay, WebViewLoadsTheStandInPanelOverTrustedHttps) {
  // Repeated so that this test can also run alone under a gtest filter; a second call is harmless.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  test_origin::Origin origin;
  // The URL loaded below names no port, so the origin has to listen on the https default.
  ASSERT_TRUE(origin.start(443).has_value());

  Outcome outcome;
  outcome.loop = g_main_loop_new(nullptr, FALSE);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);

  // The unary plus turns the captureless lambda into the plain function pointer that G_CALLBACK
  // can cast.
  g_signal_connect(view, "notify::title", G_CALLBACK(+[](WebKitWebView* web_view, GParamSpec*, Outcome* out) {
                     const char* title = webkit_web_view_get_title(web_view);
                     // The title can be null or empty while a load is under way; such a
                     // notification must not end the wait.
                     if (title && *title) {
                       out->title = title;
                       g_main_loop_quit(out->loop);
                     }
                   }),
                   &outcome);
  g_signal_connect(view, "load-failed-with-tls-errors",
                   G_CALLBACK(+[](WebKitWebView*, char*, GTlsCertificate*, GTlsCertificateFlags flags, Outcome* out) {
                     // The flags are a bit mask printed as a decimal: an unknown CA alone gives
                     // "TLS errors, flags 1".
                     out->failure = "TLS errors, flags " + std::to_string(flags);
                     g_main_loop_quit(out->loop);
                     // TRUE stops further handlers of this signal.
                     return TRUE;
                   }),
                   &outcome);
  g_signal_connect(view, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError* error, Outcome* out) {
                     out->failure = error ? error->message : "load failed";
                     g_main_loop_quit(out->loop);
                     return FALSE;
                   }),
                   &outcome);
  // Without this limit, a page that neither fails nor sets a title would keep the loop running for
  // good.
  g_timeout_add_seconds(
      60,
      +[](gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        out->failure = "no title within 60 s";
        g_main_loop_quit(out->loop);
        return G_SOURCE_REMOVE;
      },
      &outcome);

  // Loading starts only after the handlers are connected, so no early signal is missed.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "https://app.kesta.example/app/vantrel");
  g_main_loop_run(outcome.loop);

  // Checked before the title so that a failed load reports its reason first.
  EXPECT_EQ(outcome.failure, "");
  EXPECT_EQ(outcome.title, "Vantrel — stand-in panel");
  // No waiting is needed: a title from the page means that its request has already reached the
  // origin.
  EXPECT_TRUE(origin.wait_for_request(
      [](const test_origin::Request& r) { return r.host == "app.kesta.example" && r.path == "/app/vantrel"; },
      std::chrono::milliseconds(0)));
  // Destroying the window also destroys the web view it contains.
  gtk_widget_destroy(window);
  g_main_loop_unref(outcome.loop);
}

}  // namespace
