#include "src/main/permission_request.h"

#include <webkit2/webkit2.h>

#include "platform/url/url.h"

namespace kesta {
namespace {

gboolean on_signal(WebKitWebView* webview, WebKitPermissionRequest* request, gpointer data) {
  return on_permission_request(webview, request, *static_cast<std::optional<std::string>*>(data)) ? TRUE : FALSE;
}

void free_host(gpointer data, GClosure*) { delete static_cast<std::optional<std::string>*>(data); }

}  // namespace

void enable_media(WebKitWebView* webview) {
  WebKitSettings* settings = webkit_web_view_get_settings(webview);
  if (!settings) return;
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
}

void connect_permission_request(WebKitWebView* webview, std::optional<std::string> permission_host) {
  g_signal_connect_data(webview, "permission-request", G_CALLBACK(on_signal),
                        new std::optional<std::string>(std::move(permission_host)), free_host,
                        static_cast<GConnectFlags>(0));
}

bool on_permission_request(WebKitWebView* webview, WebKitPermissionRequest* request,
                           const std::optional<std::string>& permission_host) {
  bool allow = false;
  const char* uri = webkit_web_view_get_uri(webview);
  if (uri && permission_host) {
    auto page = platform::url::parse(uri);
    if (page && page->has_host() && page->hostname() == *permission_host) {
      GType type = G_OBJECT_TYPE(request);
      allow = g_type_is_a(type, webkit_geolocation_permission_request_get_type()) ||
              g_type_is_a(type, webkit_user_media_permission_request_get_type());
    }
  }
  if (allow) webkit_permission_request_allow(request);
  else webkit_permission_request_deny(request);
  return true;
}

}  // namespace kesta
