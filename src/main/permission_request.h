// The main web view's media settings and its answer to permission requests.
#pragma once

#include <optional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitPermissionRequest WebKitPermissionRequest;

namespace kesta {

// WebRTC and media streams on; every other setting keeps its default.
void enable_media(WebKitWebView* webview);

// Answers every permission request of the web view by on_permission_request, before
// WebKit's default handling. The connection keeps its own copy of `permission_host`.
void connect_permission_request(WebKitWebView* webview, std::optional<std::string> permission_host);

// Allows geolocation and camera/microphone requests while the web view shows a page whose
// host is exactly `permission_host`; denies everything else. Always true: handled.
bool on_permission_request(WebKitWebView* webview, WebKitPermissionRequest* request,
                           const std::optional<std::string>& permission_host);

}  // namespace kesta
