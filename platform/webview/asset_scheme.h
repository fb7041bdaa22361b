// The application's own URI scheme, serving the built-in pages of the context.
#pragma once

#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace platform::webview {

inline constexpr std::string_view kAssetScheme = "appres";
inline constexpr std::string_view kAssetHost = "localhost";

// The address of a built-in page: "appres://localhost" followed by the path.
std::string local_page_url(std::string_view path);

// True when the address is served by the asset scheme.
bool is_local_page_url(std::string_view url);

namespace detail {
struct Core;
// Registers the scheme on the web context, as a secure one so that its pages count as a
// secure context. Before any web view exists.
void register_asset_scheme(WebKitWebContext* context, Core& core);

// Registers a scheme of the framework, served by `serve` with the core, as a secure one.
void register_secure_scheme(WebKitWebContext* context, std::string_view name,
                            void (*serve)(WebKitURISchemeRequest* request, void* core), Core& core);
}  // namespace detail

}  // namespace platform::webview
