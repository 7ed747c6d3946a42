/*
 * Connects the web view to the velvideo handler in two ways. A request on the custom scheme is
 * copied into a plain request and given to the handler, and its response is posted back to the
 * main thread to finish it. For http a loopback proxy is started, and its port and credential go
 * into the shell state, where the view's authenticate handler finds them.
 */
#include "shell/video_scheme.hpp"

#include "shell/scheme_response.hpp"
#include "velvideo/handler.hpp"
#include "velvideo/proxy.hpp"

namespace shell {

namespace {

void on_video_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<ShellState*>(data);
    velvideo::Request r;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // WebKit may give no method; the request then counts as a GET.
    r.method = method ? method : "GET";
    r.uri = webkit_uri_scheme_request_get_uri(request);
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(
            h,
            [](const char* name, const char* value, gpointer out) {
                static_cast<velvideo::Request*>(out)->headers.emplace_back(name, value);
            },
            &r);
    }
    // Keeps the request alive until the posted answer has finished it and released this reference.
    g_object_ref(request);
    velvideo::velvideo_handler(*shell->runtime, std::move(r), [request](velvideo::Response response) {
        on_main_thread([request, response = std::move(response)]() mutable {
            finish_scheme_request(request, response.status, response.headers, std::move(response.body));
            g_object_unref(request);
        });
    });
}

}  // namespace

std::expected<void, std::string> attach_video_scheme(ShellState& shell, WebKitWebContext* context,
                                                     WebKitWebsiteDataManager* data) {
    webkit_web_context_register_uri_scheme(context, "velvideo", on_video_scheme, &shell, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure lets the application's pages load from the scheme without mixed-content blocking;
    // CORS-enabled lets them make cross-origin requests to it.
    webkit_security_manager_register_uri_scheme_as_secure(security, "velvideo");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "velvideo");

    // On failure proxy_port stays 0, which the authenticate handler takes as no proxy.
    auto proxy = velvideo::VideoProxy::start(*shell.runtime);
    if (!proxy) return std::unexpected(proxy.error());
    shell.proxy_port = (*proxy)->port();
    shell.proxy_username = (*proxy)->username();
    shell.proxy_password = (*proxy)->password();
    (void)proxy->release();  // serves until the process ends
    std::string address = "http://127.0.0.1:" + std::to_string(shell.proxy_port);
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(nullptr, nullptr);
    webkit_network_proxy_settings_add_proxy_for_scheme(settings, "http", address.c_str());
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
    return {};
}

}  // namespace shell
