/*
 * Answers requests for the built-in pages' scheme out of the context's asset map, and builds and
 * recognises the URLs of that scheme. Registration hands the core's address to WebKit, which
 * passes it back with each request.
 */
#include "platform/webview/asset_scheme.h"

#include <webkit2/webkit2.h>

#include "platform/webview/core.h"

namespace platform::webview {
namespace {

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* core = static_cast<detail::Core*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Building a std::string from a null pointer is undefined, so a null path is looked up as the
  // empty one.
  auto found = core->context.assets.find(path ? std::string(path) : std::string());
  if (found == core->context.assets.end()) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such built-in page");
    webkit_uri_scheme_request_finish_error(request, error);
    // WebKit copies the error, so this one is still ours to free.
    g_error_free(error);
    return;
  }
  const Asset& asset = found->second;
  // The bytes are static storage: the stream reads them in place.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(asset.bytes.data(), static_cast<gssize>(asset.bytes.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(asset.bytes.size()), asset.mime_type.c_str());
  g_object_unref(stream);
}

}  // namespace

std::string local_page_url(std::string_view path) {
  std::string url(kAssetScheme);
  url += "://";
  url += kAssetHost;
  // Both "index.html" and "/index.html" end up with one slash after the host; the empty test
  // guards front().
  if (path.empty() || path.front() != '/') url += '/';
  url += path;
  return url;
}

bool is_local_page_url(std::string_view url) {
  std::string prefix(kAssetScheme);
  prefix += ':';
  // The colon keeps a longer scheme that begins with the same letters from matching.
  return url.substr(0, prefix.size()) == prefix;
}

namespace detail {

void register_secure_scheme(WebKitWebContext* context, std::string_view name,
                            void (*serve)(WebKitURISchemeRequest* request, void* core), Core& core) {
  const std::string scheme(name);
  // Only the address of the core is kept, with no destroy callback, so the core must outlive any
  // request.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, &core, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

void register_asset_scheme(WebKitWebContext* context, Core& core) {
  register_secure_scheme(context, kAssetScheme, serve_asset, core);
}

}  // namespace detail
}  // namespace platform::webview
