/*
 * Builds the main web view and handles what passes between its page and the shell. create_web_view
 * sets up storage folders, schemes, the bridge script and the signal handlers, which mostly share
 * one ShellState. A page's call enters at on_bridge_message, goes through the command gate and is
 * answered by a PendingReply; batches from the page queue travel the other way through
 * deliver_batch. Asset lookups run on the blocking pool, while replies to WebKit are posted to the
 * main thread. Closing the window first gives the page a chance to close itself.
 */
#include "shell/web_view.hpp"

#include <exception>

#include "shell/assets.hpp"
#include "shell/csp.hpp"
#include "shell/scheme_response.hpp"
#include "shell/video_scheme.hpp"
#include "util/log.hpp"

namespace shell {

std::string_view bridge_script();  // generated from bridge.js

// Reads the view's address at each call, so the answer follows navigation; without a view there is
// no address to compare.
bool ShellState::own_origin() const { return is_own_origin(view ? webkit_web_view_get_uri(view) : nullptr); }

namespace {

// ---- the application's own origin ----

void finish_asset(WebKitURISchemeRequest* request, const ShellState& shell, std::optional<Asset> asset) {
    // A missing asset fails the load itself instead of returning a page with an error status. The
    // error stays ours after the call and is freed here.
    if (!asset) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", asset->mime_type}};
    // Only HTML pages carry the policy, built from the configured one, the table's script hashes
    // and those of this page.
    if (asset->key.ends_with(".html")) {
        const AssetTable& table = *shell.config.assets;
        headers.emplace_back("Content-Security-Policy", policy_with_script_hashes(shell.config.csp, table.script_hashes,
                                                                                  page_hashes(table, asset->key)));
    }
    finish_scheme_request(request, 200, headers, std::move(asset->bytes));
}

// Serves the application's own pages and assets. The path is copied here so that the pool thread
// need not touch the request, and the extra reference keeps the request alive until the posted
// finish.
void on_own_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<ShellState*>(data);
    std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
    g_object_ref(request);
    // Decompressing a large asset must not hold up the main thread.
    shell->runtime->spawn_blocking([shell, request, path] {
        std::optional<Asset> asset;
        // A lookup that throws leaves the asset empty, so the request still ends, as not found,
        // instead of hanging.
        try {
            asset = lookup_asset(*shell->config.assets, path);
        } catch (const std::exception& e) {
            util::log::warn("shell", std::string("asset lookup failed: ") + e.what());
        }
        on_main_thread([shell, request, asset = std::move(asset)]() mutable {
            finish_asset(request, *shell, std::move(asset));
            g_object_unref(request);
        });
    });
}

// ---- the bridge ----

struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    bool answered = false;
    // Runs once the last copy of the responder has gone. A command that dropped its responder
    // without answering would otherwise leave the page's promise pending.
    ~PendingReply() {
        if (!answered) webkit_script_message_reply_return_error_message(reply, "no answer");
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
    // Only the first answer counts. The reply is JSON text in a string: a result of 5 is sent as
    // {"ok":5}, an error "x" as {"err":"x"}.
    void answer(const app::Answer& a) {
        if (answered) return;
        answered = true;
        json r = a ? json{{"ok", *a}} : json{{"err", a.error()}};
        JSCValue* value = jsc_value_new_string(context, app::dump_json(r).c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }
};

// Takes one call from the page, a string such as {"cmd":"name","args":{}}. It checks the form,
// then the origin, and only then hands the call to the gate. Each path returns TRUE, since the
// reply is answered through the responder, possibly later.
gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* shell = static_cast<ShellState*>(data);
    // The reply belongs to the main thread: it is answered and released there only.
    std::shared_ptr<PendingReply> pending(new PendingReply{webkit_script_message_reply_ref(reply),
                                                           JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))},
                                          [](PendingReply* p) { on_main_thread([p] { delete p; }); });
    // May be called from another thread: the posted task holds its own share of the pending reply,
    // so the reply outlives the answer.
    app::Responder respond = [pending](app::Answer a) {
        on_main_thread([pending, a = std::move(a)] { pending->answer(a); });
    };
    std::string name;
    json args;
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        // Parsing does not throw here; bad text gives a value that is no object, and the call ends
        // as malformed.
        json message = json::parse(text, nullptr, false);
        g_free(text);
        if (message.is_object() && message.contains("cmd") && message["cmd"].is_string()) {
            name = message["cmd"].get<std::string>();
            // Missing args become an empty object, but an explicit null is passed on as null.
            args = message.contains("args") ? message["args"] : json::object();
        }
    }
    if (name.empty()) {
        respond(std::unexpected(std::string("malformed call")));
        return TRUE;
    }
    // Judged by the page shown when the message arrives, not by anything the message says.
    bool own = shell->own_origin();
    if (!own) {
        // Only the application's own pages may call anything at all.
        respond(std::unexpected(not_allowed(name)));
        return TRUE;
    }
    // Held weakly, so a call that outlives the page queue does not keep it alive. Opening a
    // channel then gives null, as it does for a reference without a channel id.
    std::weak_ptr<PageQueue> queue = shell->queue;
    app::CallSite site;
    site.window = shell->main_window;
    site.open_channel = [queue](const json& reference) -> app::ChannelPtr {
        auto id = channel_id(reference);
        auto q = queue.lock();
        return id && q ? q->channel(*id) : nullptr;
    };
    shell->gate->call(name, std::move(args), Caller{shell->main_window->label(), own}, std::move(site), respond);
    return TRUE;
}

// Sends a batch to the page as JSON text. It is passed as the script's argument, not pasted into
// its source, so its content needs no escaping. A page without the bridge ignores it, and with the
// view gone the batch is dropped.
void deliver_batch(ShellState* shell, const json& batch) {
    if (!shell->view) return;
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "batch", "s", app::dump_json(batch).c_str());
    webkit_web_view_call_async_javascript_function(
        shell->view, "window.__velmoraBridge && window.__velmoraBridge.deliver(batch);", -1, g_variant_dict_end(&dict),
        nullptr, nullptr, nullptr, nullptr, nullptr);
}

// ---- policies ----

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    // This must come before the cast below, because a response decision is not a navigation
    // decision. FALSE leaves the choice to WebKit.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    bool own = is_own_origin(uri);
    // The type matters as well as the address: a page of our own origin opened in a new window is
    // still refused.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own) return FALSE;
    // New windows, and every navigation away from the application's own origin, are refused;
    // outside links reach the opener through the page's link handler.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// The page's print function is refused: no print dialog is shown.
gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

// Camera, location, notifications and the like are all denied without asking the user; TRUE tells
// WebKit the request is handled.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

// Gives the per-launch credential to our own loopback proxy and cancels every other request, so no
// password dialog appears. A retry means the credential was just rejected; sending it again could
// loop.
gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
    auto* shell = static_cast<ShellState*>(data);
    bool ours = shell->proxy_port != 0 && webkit_authentication_request_is_for_proxy(request) &&
                webkit_authentication_request_get_port(request) == shell->proxy_port &&
                !webkit_authentication_request_is_retry(request);
    if (!ours) {
        webkit_authentication_request_cancel(request);
        return TRUE;
    }
    // Session persistence keeps the credential in memory, not in the user's stored passwords.
    WebKitCredential* credential = webkit_credential_new(shell->proxy_username.c_str(), shell->proxy_password.c_str(),
                                                         WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
    webkit_authentication_request_authenticate(request, credential);
    webkit_credential_free(credential);
    return TRUE;
}

// Commit is the moment the new page replaces the old one. Listeners and queued messages of the old
// page are dropped then, and not earlier, since a load may still fail before it commits.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* shell = static_cast<ShellState*>(data);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    shell->events->clear();
    shell->queue->new_page();
}

// The handlers check this pointer, so it is cleared before the events and the queue are reset.
void on_view_destroyed(GtkWidget*, gpointer data) {
    auto* shell = static_cast<ShellState*>(data);
    shell->view = nullptr;  // nothing more reaches the page
    shell->events->clear();
    shell->queue->new_page();
}

// ---- automation ----

// The session drives the application's own main view, with its bridge and policy.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Velmora");
    webkit_application_info_set_version(info, VELMORA_VERSION_MAJOR, VELMORA_VERSION_MINOR, VELMORA_VERSION_PATCH);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // WebKit asks for a view to drive and gets the existing one, which must have been created as
    // controlled by automation.
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                         return static_cast<ShellState*>(d)->view;
                     }),
                     data);
}

// The page closed (after its unload handlers, or at a session's end): the window goes and the
// application ends.
void on_view_close(WebKitWebView* view, gpointer) {
    // Without an enclosing window the top-level widget is the view itself, hence the type check.
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (GTK_IS_WINDOW(top)) gtk_widget_destroy(top);
}

constexpr guint PAGE_CLOSE_GRACE_MS = 2000;

// The state of one window's close, shared by its delete and destroy handlers and freed with the
// destroy connection.
struct PageClose {
    GtkWidget* window;
    WebKitWebView* view;
    guint timeout = 0;  // the grace period of a close in progress
};

// The first request only asks the page to close and keeps the window. If the page agrees,
// on_view_close destroys the window; if it has not done so after 2000 ms, the timer does. A second
// request within that time returns FALSE, and GTK destroys the window at once.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* close = static_cast<PageClose*>(data);
    if (close->timeout != 0) return FALSE;  // asked again: the window goes now
    close->timeout = g_timeout_add(
        PAGE_CLOSE_GRACE_MS,
        +[](gpointer d) -> gboolean {
            auto* c = static_cast<PageClose*>(d);
            // Cleared before the destroy, whose handler would otherwise remove this source while
            // it is still running.
            c->timeout = 0;
            gtk_widget_destroy(c->window);
            return G_SOURCE_REMOVE;
        },
        close);
    webkit_web_view_try_close(close->view);
    return TRUE;
}

// Lets the window object see each press; FALSE passes the event on to the page as usual.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    static_cast<ShellState*>(data)->main_window->note_button_press(*event);
    return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    static_cast<ShellState*>(data)->main_window->note_button_release(*event);
    return FALSE;
}

}  // namespace

// Needs a view already placed in the window, since the page's own close finds the window through
// the view's parents.
void close_through_page(GtkWindow* window, WebKitWebView* view) {
    auto* close = new PageClose{GTK_WIDGET(window), view};
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), close);
    // A window destroyed early cancels the timer, which would otherwise fire with a freed
    // PageClose.
    g_signal_connect_data(
        window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
            auto* c = static_cast<PageClose*>(data);
            if (c->timeout != 0) g_source_remove(c->timeout);
            c->timeout = 0;
        }),
        close, [](gpointer data, GClosure*) { delete static_cast<PageClose*>(data); }, G_CONNECT_DEFAULT);
}

// Returns the view with nothing loaded yet; the caller places it in a window and starts the first
// page. The shell is handed to the handlers by address and must outlive the view.
std::expected<WebKitWebView*, std::string> create_web_view(ShellState& shell, bool console_to_stdout) {
    const auto& paths = shell.handle->paths;
    std::string data_dir = (paths.data_dir / "webview").string();
    std::string cache_dir = (paths.cache_dir / "webview").string();
    WebKitWebsiteDataManager* data =
        WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                 data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_web_context_register_uri_scheme(context, OWN_SCHEME, on_own_scheme, &shell, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, OWN_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, OWN_SCHEME);
    if (shell.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
    }
    // Done before the view exists, so the scheme and the proxy are in place for its first request.
    if (auto video = attach_video_scheme(shell, context, data); !video) return std::unexpected(video.error());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The bridge script goes only into top-level pages of the own origin, and at document start,
    // so that it is there before the page's own scripts run.
    std::string allow = std::string(OWN_ORIGIN) + "/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    std::string source(bridge_script());
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // Connected before the name is registered, so that no message can arrive without a handler.
    g_signal_connect(content, "script-message-with-reply-received::velmora", G_CALLBACK(on_bridge_message), &shell);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "velmora", nullptr))
        return std::unexpected(std::string("the page bridge cannot be registered"));

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, console_to_stdout);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    // The context, the content manager and the automation flag can be set only at construction.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "settings", settings, "is-controlled-by-automation",
                                              shell.automation ? TRUE : FALSE, nullptr));
    // The view holds its own reference to the settings.
    g_object_unref(settings);
    shell.view = view;
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), &shell);
    g_signal_connect(view, "print", G_CALLBACK(on_print), &shell);
    g_signal_connect(view, "authenticate", G_CALLBACK(on_authenticate), &shell);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &shell);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), &shell);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), &shell);
    g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroyed), &shell);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), &shell);

    ShellState* raw = &shell;
    // on_load_changed and on_view_destroyed use the queue without a null check, so no load may
    // start before this line. Batches are delivered through on_main_thread, as the script call
    // requires.
    shell.queue = std::make_shared<PageQueue>(on_main_thread, [raw](const json& batch) { deliver_batch(raw, batch); });
    return view;
}

}  // namespace shell
