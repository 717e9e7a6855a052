#include "platform/web/WebViews.h"

#include "platform/Display.h"

#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/keysym.h>
// Xlib's macro would take the name of our own enumerators.
#undef None
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <utility>
#include <future>
#include <string_view>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <thread>

#ifdef QV_UBSAN_SUPPRESSIONS
// The sanitizer build's type checks that meet the engine's objects rather
// than ours (the file says which).
extern "C" const char* __ubsan_default_options() { return "suppressions=" QV_UBSAN_SUPPRESSIONS; }
#endif

namespace web {

namespace {

// How long a viewer thread waits for the web thread to take a request.
constexpr int kRequestWaitMs = 5000;

struct SView {
    WebViewId id = 0;
    GtkWidget* window = nullptr;  // the offscreen window of a hidden view
    // The window that shows the view inside one of the viewer's, made on
    // the first showing; the view moves into it and stays there.
    GtkWidget* shown = nullptr;
    unsigned long nativeParent = 0;
    // Keys whose press went on to the viewer (their releases follow it);
    // keys whose press waits for the page's verdict, and those of them
    // released meanwhile, with the press's time.
    std::set<guint16> keysSentOn;
    std::map<guint16, guint32> keysWithPage, keysUpWithPage;
    WebKitWebView* view = nullptr;
    std::string origin;
    std::function<void(const SWebEvent&)> onEvent;
    std::function<void(SExternalCall, std::shared_ptr<CExternalReply>)> onExternalCall;
    bool holderContextMenu = false;
    // Our window.external script sends it with every call; a frame without
    // that script (another origin's page inside the archive's) cannot.
    std::string token;
};

// Runs `work` on the web thread's loop, later; from any thread.
void QueueOnWebThread(std::function<void()> work) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The page's promise of one window.external call; the engine's reply
// object is touched on the web thread alone.
class CEngineReply final : public CExternalReply {
public:
    CEngineReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : m_reply(webkit_script_message_reply_ref(reply)), m_context(JSC_CONTEXT(g_object_ref(context))) {}
    ~CEngineReply() override {
        if (!m_given.test_and_set()) Send(std::nullopt, nullptr);
        WebKitScriptMessageReply* reply = m_reply;
        JSCContext* context = m_context;
        QueueOnWebThread([reply, context] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }
    void Answer(std::optional<std::string> text) override {
        if (!m_given.test_and_set()) Send(std::move(text), nullptr);
    }
    void Fail(const std::string& why) override {
        if (!m_given.test_and_set()) Send(std::nullopt, &why);
    }

private:
    void Send(std::optional<std::string> text, const std::string* why) {
        WebKitScriptMessageReply* reply = webkit_script_message_reply_ref(m_reply);
        JSCContext* context = JSC_CONTEXT(g_object_ref(m_context));
        std::string error = why ? *why : std::string();
        const bool failed = why != nullptr;
        QueueOnWebThread([reply, context, text = std::move(text), error, failed] {
            if (failed) {
                webkit_script_message_reply_return_error_message(reply, error.c_str());
            } else {
                JSCValue* value =
                    text ? jsc_value_new_string(context, text->c_str()) : jsc_value_new_undefined(context);
                webkit_script_message_reply_return_value(reply, value);
                g_object_unref(value);
            }
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    WebKitScriptMessageReply* m_reply;
    JSCContext* m_context;
    std::atomic_flag m_given = ATOMIC_FLAG_INIT;
};

// The engine starts its network and page processes with every descriptor
// of ours that is not marked close-on-exec: the viewer's listening sockets,
// its single-instance channel and its archive connections would live on in
// them (a port the viewer closed would still take connections and never
// answer them). Nothing of ours hands descriptors to a child by inheritance
// (a started program gets its own by dup2 or explicitly), so every one is
// marked before the engine may start a process.
void KeepDescriptorsFromTheEngine() {
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) return;
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
        const int flags = ::fcntl(int(fd), F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
    }
    ::closedir(folder);
}

class CWebThread {
public:
    static CWebThread& Get() {
        static CWebThread thread;
        return thread;
    }

    ~CWebThread() { End(); }

    bool Available(std::string* why) {
        std::lock_guard<std::mutex> lock(m_startLock);
        if (!m_tried) {
            m_tried = true;
            // Web pages show on the viewer's X display; the headless display
            // has nothing to show them on.
            const char* display = std::getenv("DISPLAY");
            if (std::string(DisplayBackendName()) != "x11" || !display || !*display) {
                m_why = "no display for web pages";
            } else {
                std::promise<std::string> started;
                std::future<std::string> result = started.get_future();
                m_thread = std::thread([this, p = std::move(started)]() mutable { Main(std::move(p)); });
                m_why = result.get();
                m_running = m_why.empty();
                if (!m_running && m_thread.joinable()) m_thread.join();
            }
        }
        if (why) *why = m_why;
        return m_running && !m_ended;
    }

    // Runs `work` on the web thread and waits for it, at most `waitMs`.
    // False when there is no web thread or it did not take the work in time.
    template <class T>
    bool Call(std::function<T()> work, T& answer, int waitMs = kRequestWaitMs) {
        if (!Available(nullptr)) return false;
        auto state = std::make_shared<std::promise<T>>();
        std::future<T> result = state->get_future();
        // Any request may make the engine start a process (the cookie store
        // its network process, a view its page process).
        auto* job = new std::function<void()>([work = std::move(work), state] {
            KeepDescriptorsFromTheEngine();
            state->set_value(work());
        });
        // Always queued for the web thread's loop: an invoke on the context
        // would run the work here when that loop does not hold the context
        // at this moment (before it first runs, say).
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        if (result.wait_for(std::chrono::milliseconds(waitMs)) != std::future_status::ready) return false;
        answer = result.get();
        return true;
    }

    // Queues `work` for the web thread without waiting for it and without
    // the descriptor sweep (for work that starts no process of the engine);
    // false when there is no web thread.
    bool Post(std::function<void()> work) {
        if (!Available(nullptr)) return false;
        QueueOnWebThread(std::move(work));
        return true;
    }

    void End() {
        {
            std::lock_guard<std::mutex> lock(m_startLock);
            if (m_ended) return;
            m_ended = true;
        }
        if (!m_running) return;
        g_idle_add(
            [](gpointer) -> gboolean {
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            },
            nullptr);
        if (m_thread.joinable()) m_thread.join();
    }

    // ---- on the web thread
    WebKitWebContext* Context() const { return m_context; }
    SView* Find(WebViewId id) {
        auto it = m_views.find(id);
        return it == m_views.end() ? nullptr : it->second.get();
    }
    WebViewId Add(std::unique_ptr<SView> view) {
        const WebViewId id = ++m_lastId;
        view->id = id;
        m_views[id] = std::move(view);
        return id;
    }
    void Remove(WebViewId id) {
        auto it = m_views.find(id);
        if (it == m_views.end()) return;
        std::unique_ptr<SView> view = std::move(it->second);
        m_views.erase(it);
        if (view->view) {
            g_signal_handlers_disconnect_by_data(view->view, view.get());
            g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view->view), view.get());
        }
        if (view->shown) {
            // Its window lives inside the viewer's, which may be gone by
            // now (and this window with it): the server's complaint about
            // that is expected, and taken here.
            GdkDisplay* display = gtk_widget_get_display(view->shown);
            gdk_x11_display_error_trap_push(display);
            gtk_widget_destroy(view->shown);
            gdk_display_sync(display);
            gdk_x11_display_error_trap_pop_ignored(display);
        }
        if (view->window) gtk_widget_destroy(view->window);
    }

private:
    void Main(std::promise<std::string> started) {
        // The viewer keeps the C locale for numbers in its texts and files.
        gtk_disable_setlocale();
        if (!gtk_init_check(nullptr, nullptr)) {
            started.set_value("the display cannot be opened for web pages");
            return;
        }
        // A context of our own, made and ended on this thread: the engine's
        // default one would be ended by the process's exit on its main
        // thread, which the engine does not allow.
        m_context = webkit_web_context_new();
        webkit_web_context_set_cache_model(m_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        started.set_value("");
        gtk_main();
        while (!m_views.empty()) Remove(m_views.begin()->first);
        g_object_unref(m_context);
        m_context = nullptr;
    }

    std::mutex m_startLock;
    bool m_tried = false, m_running = false, m_ended = false;
    std::string m_why;
    std::thread m_thread;
    WebKitWebContext* m_context = nullptr;                // web thread only
    std::map<WebViewId, std::unique_ptr<SView>> m_views;  // web thread only
    WebViewId m_lastId = 0;                               // web thread only
};

void Tell(SView& view, EWebEvent kind, std::string url, std::string error = {}) {
    if (!view.onEvent) return;
    SWebEvent event;
    event.kind = kind;
    event.view = view.id;
    event.url = std::move(url);
    event.error = std::move(error);
    view.onEvent(event);
}

bool AllowedAddress(const SView& view, const std::string& url) {
    if (url == "about:blank") return true;
    return !view.origin.empty() && OriginOf(url) == view.origin;
}

void OnLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED && event != WEBKIT_LOAD_COMMITTED) return;
    auto* view = static_cast<SView*>(data);
    const gchar* uri = webkit_web_view_get_uri(webView);
    Tell(*view, event == WEBKIT_LOAD_FINISHED ? EWebEvent::Loaded : EWebEvent::Committed, uri ? uri : "");
}

// The engine's menu is not shown: the holder shows the viewer's own where
// the pointer is.
gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent* event, WebKitHitTestResult*, gpointer data) {
    auto* view = static_cast<SView*>(data);
    if (!view->holderContextMenu || !view->onEvent) return FALSE;
    SWebEvent told;
    told.kind = EWebEvent::ContextMenu;
    told.view = view->id;
    gdouble x = 0, y = 0;
    if (event && gdk_event_get_root_coords(event, &x, &y)) {
        told.x = int(x);
        told.y = int(y);
    }
    view->onEvent(told);
    return TRUE;
}

// window.external on the archive's top-level pages: every method posts its
// name and plain arguments (texts, numbers, booleans; anything else as null)
// with the view's token, and the call's promise is the viewer's answer.
// The origin as a page writes it: without the scheme's own port.
std::string PageOrigin(const std::string& origin) {
    if (origin.rfind("http://", 0) == 0 && origin.size() > 3 && origin.compare(origin.size() - 3, 3, ":80") == 0)
        return origin.substr(0, origin.size() - 3);
    if (origin.rfind("https://", 0) == 0 && origin.size() > 4 && origin.compare(origin.size() - 4, 4, ":443") == 0)
        return origin.substr(0, origin.size() - 4);
    return origin;
}

std::string ExternalScript(const std::string& token, const std::string& origin) {
    return "(function () {"
           "  const m = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qvExternal;"
           "  if (!m || location.origin !== " + JsonText(PageOrigin(origin)) + ") return;"
           "  const post = m.postMessage.bind(m);"
           "  const stringify = JSON.stringify.bind(JSON);"
           "  const token = " + JsonText(token) + ";"
           "  const plain = (v) => (typeof v === 'string' || typeof v === 'boolean' || typeof v === 'number') ? v : null;"
           "  const external = new Proxy(Object.create(null), {"
           "    get(target, name) {"
           "      if (typeof name !== 'string' || name === 'then') return undefined;"
           "      return function (...args) { return post(stringify([token, name].concat(args.map(plain)))); };"
           "    }"
           "  });"
           "  try { Object.defineProperty(window, 'external', { value: external, writable: false, configurable: false }); }"
           "  catch (e) { window.external = external; }"
           "})();";
}

gboolean OnExternalMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* view = static_cast<SView*>(data);
    auto answer = std::make_shared<CEngineReply>(reply, jsc_value_get_context(value));
    // The sender's page is asked again: only the archive's pages call.
    const gchar* uri = webkit_web_view_get_uri(view->view);
    if (!uri || OriginOf(uri) != view->origin || !view->onExternalCall || !jsc_value_is_string(value)) {
        answer->Fail("not allowed");
        return TRUE;
    }
    gchar* text = jsc_value_to_string(value);
    const std::string json = text ? text : "";
    g_free(text);
    std::optional<SExternalCall> call = ReadExternalCall(json, view->token);
    if (!call) {
        answer->Fail("not allowed");
        return TRUE;
    }
    view->onExternalCall(std::move(*call), std::move(answer));
    return TRUE;
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* view = static_cast<SView*>(data);
    // A navigation this view refused itself was told as refused.
    if (error && g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return FALSE;
    Tell(*view, EWebEvent::Failed, uri ? uri : "", error && error->message ? error->message : "load failed");
    return FALSE;
}

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
    auto* view = static_cast<SView*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        Tell(*view, EWebEvent::Refused, webkit_uri_request_get_uri(request));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const std::string url = webkit_uri_request_get_uri(request);
        if (!AllowedAddress(*view, url)) {
            Tell(*view, EWebEvent::Refused, url);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
            WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
            Tell(*view, EWebEvent::Refused, webkit_uri_request_get_uri(request));
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

}  // namespace

bool WebViewsAvailable(std::string* why) { return CWebThread::Get().Available(why); }

bool SetSessionCookie(const std::string& origin, const std::string& name, const std::string& value,
                      int timeoutMs) {
    const std::string normal = OriginOf(origin);
    if (normal.empty() || name.empty()) return false;
    const bool secure = normal.rfind("https://", 0) == 0;
    const size_t hostStart = normal.find("://") + 3;
    const std::string host = normal.substr(hostStart, normal.rfind(':') - hostStart);
    // The store answers asynchronously; the caller waits for that answer.
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> added = done->get_future();
    bool taken = false;
    if (!CWebThread::Get().Call<bool>(
            [=]() {
                WebKitWebsiteDataManager* data =
                    webkit_web_context_get_website_data_manager(CWebThread::Get().Context());
                WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(data);
                // A host-only cookie (no domain attribute): it goes back to this
                // host alone, never to its sub-domains.
                SoupCookie* cookie = soup_cookie_new(name.c_str(), value.c_str(), host.c_str(), "/", -1);
                soup_cookie_set_http_only(cookie, TRUE);
                soup_cookie_set_secure(cookie, secure);
                auto* hold = new std::shared_ptr<std::promise<bool>>(done);
                webkit_cookie_manager_add_cookie(
                    cookies, cookie, nullptr,
                    [](GObject* source, GAsyncResult* result, gpointer user) {
                        std::unique_ptr<std::shared_ptr<std::promise<bool>>> promise(
                            static_cast<std::shared_ptr<std::promise<bool>>*>(user));
                        GError* error = nullptr;
                        const gboolean ok =
                            webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
                        if (error) g_error_free(error);
                        (*promise)->set_value(ok != FALSE);
                    },
                    hold);
                soup_cookie_free(cookie);
                return true;
            },
            taken))
        return false;
    return added.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready && added.get();
}

WebViewId CreateHiddenWebView(SWebViewSetup setup) {
    WebViewId id = 0;
    const std::string origin = OriginOf(setup.origin);
    CWebThread::Get().Call<WebViewId>(
        [setup = std::move(setup), origin]() mutable {
            auto view = std::make_unique<SView>();
            view->origin = origin;
            view->onEvent = std::move(setup.onEvent);
            view->onExternalCall = std::move(setup.onExternalCall);
            view->holderContextMenu = setup.holderContextMenu;
            view->window = gtk_offscreen_window_new();
            WebKitUserContentManager* content = webkit_user_content_manager_new();
            view->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", CWebThread::Get().Context(),
                                                      "user-content-manager", content, nullptr));
            if (view->onExternalCall && !origin.empty()) {
                gchar* token = g_uuid_string_random();
                view->token = token;
                g_free(token);
                // The engine's address patterns know no ports: the script
                // itself checks the page's whole origin.
                const std::string allowed = origin.substr(0, origin.rfind(':')) + "/*";
                const gchar* allowList[] = {allowed.c_str(), nullptr};
                WebKitUserScript* script = webkit_user_script_new(
                    ExternalScript(view->token, origin).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
                webkit_user_content_manager_add_script(content, script);
                webkit_user_script_unref(script);
                g_signal_connect(content, "script-message-with-reply-received::qvExternal",
                                 G_CALLBACK(OnExternalMessage), view.get());
                webkit_user_content_manager_register_script_message_handler_with_reply(content, "qvExternal",
                                                                                       nullptr);
            }
            g_object_unref(content);
            WebKitSettings* settings = webkit_web_view_get_settings(view->view);
            // Archive pages need no plug-ins, no page-opened windows and no
            // file access; the developer tools stay off.
            webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
            webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
            webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
            webkit_settings_set_enable_developer_extras(settings, FALSE);
            gtk_container_add(GTK_CONTAINER(view->window), GTK_WIDGET(view->view));
            gtk_widget_show_all(view->window);
            SView* raw = view.get();
            g_signal_connect(view->view, "load-changed", G_CALLBACK(OnLoadChanged), raw);
            g_signal_connect(view->view, "load-failed", G_CALLBACK(OnLoadFailed), raw);
            g_signal_connect(view->view, "decide-policy", G_CALLBACK(OnDecidePolicy), raw);
            g_signal_connect(view->view, "context-menu", G_CALLBACK(OnContextMenu), raw);
            return CWebThread::Get().Add(std::move(view));
        },
        id);
    return id;
}

bool NavigateWebView(WebViewId id, const std::string& url) {
    bool started = false;
    CWebThread::Get().Call<bool>(
        [id, url]() {
            SView* view = CWebThread::Get().Find(id);
            if (!view || !view->view) return false;
            if (!AllowedAddress(*view, url)) {
                Tell(*view, EWebEvent::Refused, url);
                return false;
            }
            webkit_web_view_load_uri(view->view, url.c_str());
            return true;
        },
        started);
    return started;
}

void DestroyWebView(WebViewId id) {
    if (id == 0) return;
    bool done = false;
    CWebThread::Get().Call<bool>(
        [id]() {
            CWebThread::Get().Remove(id);
            return true;
        },
        done);
}

std::string WebViewAddress(WebViewId id) {
    std::string address;
    CWebThread::Get().Call<std::string>(
        [id]() -> std::string {
            SView* view = CWebThread::Get().Find(id);
            const gchar* uri = view && view->view ? webkit_web_view_get_uri(view->view) : nullptr;
            return uri ? uri : "";
        },
        address);
    return address;
}

std::optional<std::string> CallPageFunction(WebViewId id, const std::string& function,
                                            const std::vector<std::string>& arguments, int timeoutMs) {
    using SAnswer = std::optional<std::string>;
    auto done = std::make_shared<std::promise<SAnswer>>();
    std::future<SAnswer> answer = done->get_future();
    bool sent = false;
    if (!CWebThread::Get().Call<bool>(
            [=]() {
                SView* view = CWebThread::Get().Find(id);
                if (!view || !view->view) return false;
                // The function's name and its arguments travel as values, in
                // one dictionary (the engine converts numbers, texts and
                // dictionaries): "f" the name, "n" the count, "0"... the texts.
                GVariantBuilder call;
                g_variant_builder_init(&call, G_VARIANT_TYPE("a{sv}"));
                g_variant_builder_add(&call, "{sv}", "f", g_variant_new_string(function.c_str()));
                g_variant_builder_add(&call, "{sv}", "n", g_variant_new_int32(int32_t(arguments.size())));
                for (size_t i = 0; i < arguments.size(); ++i)
                    g_variant_builder_add(&call, "{sv}", std::to_string(i).c_str(),
                                          g_variant_new_string(arguments[i].c_str()));
                GVariantBuilder named;
                g_variant_builder_init(&named, G_VARIANT_TYPE("a{sv}"));
                g_variant_builder_add(&named, "{sv}", "qvCall", g_variant_builder_end(&call));
                static const char kBody[] =
                    "const f = window[qvCall.f];"
                    "if (typeof f !== 'function') throw new Error('no such page function');"
                    "const args = [];"
                    "for (let i = 0; i < qvCall.n; ++i) args.push(qvCall[String(i)]);"
                    "const r = f.apply(window, args);"
                    "return r === undefined || r === null ? '' : String(r);";
                auto* hold = new std::shared_ptr<std::promise<SAnswer>>(done);
                webkit_web_view_call_async_javascript_function(
                    view->view, kBody, -1, g_variant_builder_end(&named), nullptr, nullptr, nullptr,
                    [](GObject* source, GAsyncResult* result, gpointer user) {
                        std::unique_ptr<std::shared_ptr<std::promise<SAnswer>>> promise(
                            static_cast<std::shared_ptr<std::promise<SAnswer>>*>(user));
                        GError* error = nullptr;
                        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                            WEBKIT_WEB_VIEW(source), result, &error);
                        SAnswer text;
                        if (value) {
                            if (jsc_value_is_string(value)) {
                                gchar* s = jsc_value_to_string(value);
                                text = std::string(s ? s : "");
                                g_free(s);
                            }
                            g_object_unref(value);
                        }
                        if (error) g_error_free(error);
                        (*promise)->set_value(std::move(text));
                    },
                    hold);
                return true;
            },
            sent) ||
        !sent)
        return std::nullopt;
    if (answer.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready) return std::nullopt;
    return answer.get();
}

namespace {
bool IsPlainScriptName(std::string_view name) {
    // Letters, digits, "_" and "$", not a digit first, and short: a name
    // the body can hold as it is.
    if (name.empty() || name.size() > 64 || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$')) return false;
    return true;
}
}  // namespace

namespace {
// One reference to a value, given up with its holder (also when queued
// work is dropped unrun).
struct SVariantRef {
    explicit SVariantRef(GVariant* taken) : value(taken) {}
    SVariantRef(const SVariantRef& other) : value(other.value ? g_variant_ref(other.value) : nullptr) {}
    SVariantRef(SVariantRef&& other) noexcept : value(std::exchange(other.value, nullptr)) {}
    SVariantRef& operator=(const SVariantRef&) = delete;
    ~SVariantRef() {
        if (value) g_variant_unref(value);
    }
    GVariant* value;
};
}  // namespace

SPageValue CallPageFunctionValue(WebViewId id, const std::string& function,
                                 const std::vector<SPageArgument>& arguments, int timeoutMs,
                                 EPageCallFailure* failure) {
    if (failure) *failure = EPageCallFailure::NoView;
    using SOutcome = std::pair<SPageValue, EPageCallFailure>;
    auto done = std::make_shared<std::promise<SOutcome>>();
    std::future<SOutcome> answer = done->get_future();
    // The call is made ready here, on the caller's thread, so that the web
    // thread gets only what it hands the engine: the body and one value.
    // The arguments are the values of the call's own parameters (qvA0,
    // qvA1 ...); numbers stay numbers. A name that is a plain script name
    // is written into the body as a property name (it can say nothing else
    // there), which spares the engine one value to convert on every call;
    // any other name travels as the value qvF. The dictionary is made of
    // its entries directly: the builder's format strings cost more to read
    // than the few values they make.
    const bool plainName = IsPlainScriptName(function);
    GVariant* few[8];
    std::vector<GVariant*> many;
    if (arguments.size() + 1 > std::size(few)) many.resize(arguments.size() + 1);
    GVariant** entries = many.empty() ? few : many.data();
    size_t count = 0;
    if (!plainName)
        entries[count++] = g_variant_new_dict_entry(g_variant_new_string("qvF"),
                                                    g_variant_new_variant(g_variant_new_string(function.c_str())));
    std::string body;
    body.reserve(320 + function.size() + 8 * arguments.size());
    body += plainName ? "const f = window." : "const f = window[qvF];";
    if (plainName) body += function, body += ';';
    body += "if (typeof f !== 'function') throw new Error('no such page function');const r = f.call(window";
    char name[32];
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::snprintf(name, sizeof name, "qvA%zu", i);
        GVariant* value = arguments[i].isNumber ? g_variant_new_int32(arguments[i].number)
                                                : g_variant_new_string(arguments[i].text.c_str());
        entries[count++] = g_variant_new_dict_entry(g_variant_new_string(name), g_variant_new_variant(value));
        body += ", ";
        body += name;
    }
    // The answer comes back as a one-value array of a plain value
    // (anything else as null), read by ReadPageAnswer.
    body += ");const t = typeof r;"
            "return JSON.stringify([t === 'string' || t === 'number' || t === 'boolean' ? r : null]);";
    // A call without values hands the engine no dictionary: it walks even
    // an empty one.
    GVariant* named = count ? g_variant_ref_sink(g_variant_new_array(G_VARIANT_TYPE("{sv}"), entries, count)) : nullptr;
    // One wait, for the answer: the request itself is not waited for. A
    // page call starts no process of the engine (its page already runs), so
    // it skips the descriptor sweep of the other requests.
    if (!CWebThread::Get().Post(
            [id, named = SVariantRef(named), body = std::move(body), done]() {
                SView* view = CWebThread::Get().Find(id);
                if (!view || !view->view) {
                    done->set_value({SPageValue(), EPageCallFailure::NoView});
                    return;
                }
                auto* hold = new std::shared_ptr<std::promise<SOutcome>>(done);
                webkit_web_view_call_async_javascript_function(
                    view->view, body.c_str(), -1, named.value, nullptr, nullptr, nullptr,
                    [](GObject* source, GAsyncResult* result, gpointer user) {
                        std::unique_ptr<std::shared_ptr<std::promise<SOutcome>>> promise(
                            static_cast<std::shared_ptr<std::promise<SOutcome>>*>(user));
                        GError* error = nullptr;
                        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                            WEBKIT_WEB_VIEW(source), result, &error);
                        SOutcome outcome{SPageValue(), EPageCallFailure::None};
                        if (value) {
                            if (jsc_value_is_string(value)) {
                                gchar* s = jsc_value_to_string(value);
                                outcome.first = ReadPageAnswer(s ? s : "");
                                g_free(s);
                            }
                            g_object_unref(value);
                        }
                        if (error) {
                            outcome.second = error->message && std::strstr(error->message, "no such page function")
                                                 ? EPageCallFailure::NoFunction
                                                 : EPageCallFailure::Threw;
                            g_error_free(error);
                        } else if (outcome.first.kind == SPageValue::EKind::Missing) {
                            outcome.second = EPageCallFailure::Threw;
                        }
                        (*promise)->set_value(std::move(outcome));
                    },
                    hold);
            }))
        return {};
    if (answer.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready) {
        if (failure) *failure = EPageCallFailure::TimedOut;
        return {};
    }
    SOutcome outcome = answer.get();
    if (failure) *failure = outcome.second;
    return std::move(outcome.first);
}

namespace {

// Runs `work` with the view on the web thread; false without the view.
bool WithView(WebViewId id, std::function<void(SView&)> work) {
    bool done = false;
    CWebThread::Get().Call<bool>(
        [id, work = std::move(work)]() {
            SView* view = CWebThread::Get().Find(id);
            if (!view || !view->view) return false;
            work(*view);
            return true;
        },
        done);
    return done;
}

}  // namespace

bool WithEngineView(WebViewId id, const std::function<void(void* engineView)>& work) {
    return WithView(id, [&work](SView& view) { work(view.view); });
}

namespace {

// One print of a page: the engine's operation, held until it tells its end.
struct SPrintRun {
    WebKitPrintOperation* operation = nullptr;
    std::function<void(EPrintEnd, const std::string&)> done;
    bool told = false, inDialog = true, finished = false;
    void Tell(EPrintEnd end, const std::string& why) {
        if (told) return;
        told = true;
        done(end, why);
    }
    void End() {
        g_signal_handlers_disconnect_by_data(operation, this);
        g_object_unref(operation);
        delete this;
    }
};

void OnPrintFailed(WebKitPrintOperation*, GError* error, gpointer data) {
    static_cast<SPrintRun*>(data)->Tell(EPrintEnd::Failed, error && error->message ? error->message : "printing failed");
}

void OnPrintFinished(WebKitPrintOperation*, gpointer data) {
    auto* run = static_cast<SPrintRun*>(data);
    // The engine may tell the end of a cancelled dialog before the dialog's
    // answer: the answer decides then.
    run->finished = true;
    if (run->inDialog) return;
    run->Tell(EPrintEnd::Printed, {});
    run->End();
}

}  // namespace

bool PrintWebView(WebViewId id, std::function<void(EPrintEnd, const std::string&)> done) {
    if (!done) return false;
    // Queued, not waited for: the dialog stays open while the reader chooses.
    return CWebThread::Get().Post([id, done = std::move(done)]() mutable {
        SView* view = CWebThread::Get().Find(id);
        if (!view || !view->view) {
            done(EPrintEnd::NoView, "the page is gone");
            return;
        }
        auto* run = new SPrintRun;
        run->done = std::move(done);
        run->operation = webkit_print_operation_new(view->view);
        g_signal_connect(run->operation, "failed", G_CALLBACK(OnPrintFailed), run);
        g_signal_connect(run->operation, "finished", G_CALLBACK(OnPrintFinished), run);
        // The dialog runs its own loop here until the reader closes it; a
        // print under way ends with "finished" (after "failed" when it did).
        const WebKitPrintOperationResponse response = webkit_print_operation_run_dialog(run->operation, nullptr);
        run->inDialog = false;
        if (response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
            run->Tell(EPrintEnd::Cancelled, {});
            run->End();
        } else if (run->finished) {
            run->Tell(EPrintEnd::Printed, {});
            run->End();
        }
    });
}

bool SetWebViewZoom(WebViewId id, double zoom) {
    if (!(zoom > 0.05 && zoom < 20)) return false;
    return WithView(id, [zoom](SView& view) { webkit_web_view_set_zoom_level(view.view, zoom); });
}

bool SetWebViewSize(WebViewId id, int width, int height) {
    if (width < 1 || height < 1 || width > 16384 || height > 16384) return false;
    return WithView(id, [width, height](SView& view) {
        gtk_widget_set_size_request(GTK_WIDGET(view.view), width, height);
        gtk_window_resize(GTK_WINDOW(view.shown ? view.shown : view.window), width, height);
        if (view.shown && gtk_widget_get_realized(view.shown))
            gdk_window_resize(gtk_widget_get_window(view.shown), width, height);
        // Now, not at the window's next frame: a page call sent after this
        // reaches the page after its new size.
        GtkAllocation area{0, 0, width, height};
        gtk_widget_size_allocate(GTK_WIDGET(view.view), &area);
    });
}

namespace {

// Keys come to the page's window whenever the pointer rests on it, because
// it lies inside the viewer's window that has the keyboard. Until a click
// gave the page the keyboard they are the viewer's: sent on to its window.
void SendKeycodeToViewer(SView* view, guint16 keycode, guint state, guint32 time, bool press) {
    if (press)
        view->keysSentOn.insert(keycode);
    else
        view->keysSentOn.erase(keycode);
    GdkWindow* own = gtk_widget_get_window(view->shown);
    GdkDisplay* display = gdk_window_get_display(own);
    ::Display* dpy = GDK_DISPLAY_XDISPLAY(display);
    XEvent key{};
    key.xkey.type = press ? KeyPress : KeyRelease;
    key.xkey.display = dpy;
    key.xkey.window = view->nativeParent;
    key.xkey.root = GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_window_get_screen(own)));
    key.xkey.time = time;
    key.xkey.state = state & 0xFFFFu;  // the server's modifier and button bits
    key.xkey.keycode = keycode;
    key.xkey.same_screen = True;
    gdk_x11_display_error_trap_push(display);
    XSendEvent(dpy, view->nativeParent, False, press ? KeyPressMask : KeyReleaseMask, &key);
    XFlush(dpy);
    gdk_x11_display_error_trap_pop_ignored(display);
}

void SendKeyToViewer(SView* view, GdkEventKey* event, bool press) {
    SendKeycodeToViewer(view, event->hardware_keycode, event->state, event->time, press);
}

gboolean OnShownPageKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* view = static_cast<SView*>(data);
    if (!view->shown || !gtk_widget_get_realized(view->shown) || view->nativeParent == 0) return FALSE;
    GdkWindow* own = gtk_widget_get_window(view->shown);
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(GDK_DISPLAY_XDISPLAY(gdk_window_get_display(own)), &focus, &revert);
    const bool press = event->type == GDK_KEY_PRESS;
    const guint16 key = event->hardware_keycode;
    if (focus == GDK_WINDOW_XID(own)) {
        // Shift+Insert and the Alt chords are the viewer's before the
        // page's: the viewer has the page paste into its focused field its
        // own way, and Alt chords are the viewer's keys (they type nothing).
        const bool shiftInsert = (event->keyval == GDK_KEY_Insert || event->keyval == GDK_KEY_KP_Insert) &&
                                 (event->state & GDK_SHIFT_MASK) != 0;
        const bool altChord = (event->state & GDK_MOD1_MASK) != 0 && (event->state & GDK_CONTROL_MASK) == 0 &&
                              !event->is_modifier;
        if (press && (shiftInsert || altChord)) {
            // The modifier's press may still wait for the page's verdict:
            // the viewer hears it first (again when the page gives it back;
            // its release follows it to the viewer).
            ::Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(own));
            const std::pair<KeySym, guint> modifiers[] = {{XK_Shift_L, GDK_SHIFT_MASK},
                                                          {XK_Shift_R, GDK_SHIFT_MASK},
                                                          {XK_Alt_L, GDK_MOD1_MASK},
                                                          {XK_Alt_R, GDK_MOD1_MASK}};
            for (const auto& [modifier, mask] : modifiers) {
                const guint16 code = XKeysymToKeycode(dpy, modifier);
                if (code && (event->state & mask) && view->keysWithPage.count(code) && !view->keysSentOn.count(code))
                    SendKeycodeToViewer(view, code, 0, event->time, true);
            }
            SendKeyToViewer(view, event, true);
            return TRUE;
        }
        if (press) {
            // A press the page gave back comes this way again first.
            auto given = [&](const std::map<guint16, guint32>& keys) {
                auto it = keys.find(key);
                return it != keys.end() && it->second == event->time;
            };
            if (given(view->keysWithPage) || given(view->keysUpWithPage)) return FALSE;
            view->keysWithPage[key] = event->time;
            view->keysUpWithPage.erase(key);
            return FALSE;
        }
        // The release of a key whose press went on to the viewer follows
        // it; one released before the page gave its press back is noted.
        if (!view->keysSentOn.count(key)) {
            auto it = view->keysWithPage.find(key);
            if (it != view->keysWithPage.end()) {
                view->keysUpWithPage[key] = it->second;
                view->keysWithPage.erase(it);
            }
            return FALSE;
        }
    }
    SendKeyToViewer(view, event, press);
    return TRUE;
}

// A key the page left alone (the engine hands it back once the page said
// so) is the viewer's: its shortcuts work while the page has the keyboard.
gboolean OnShownPageLeftKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* view = static_cast<SView*>(data);
    if (!view->shown || !gtk_widget_get_realized(view->shown) || view->nativeParent == 0) return FALSE;
    // A release the page leaves alone is the page's: its press was too.
    if (event->type != GDK_KEY_PRESS) return FALSE;
    const guint16 key = event->hardware_keycode;
    view->keysWithPage.erase(key);
    SendKeyToViewer(view, event, true);
    // Let go already: the viewer hears the release at once.
    if (view->keysUpWithPage.erase(key)) SendKeyToViewer(view, event, false);
    return TRUE;
}

gboolean OnShownPagePressed(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* view = static_cast<SView*>(data);
    if (!view->shown || !gtk_widget_get_realized(view->shown)) return FALSE;
    GdkWindow* own = gtk_widget_get_window(view->shown);
    GdkDisplay* display = gdk_window_get_display(own);
    // Asked of the server: GTK counts a window inside another program's as
    // active whether or not the server gave it the keyboard.
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(GDK_DISPLAY_XDISPLAY(display), &focus, &revert);
    if (focus != GDK_WINDOW_XID(own)) {
        gdk_x11_display_error_trap_push(display);
        XSetInputFocus(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(own), RevertToParent, event->time);
        gdk_x11_display_error_trap_pop_ignored(display);
    }
    // The press goes on to the page, which puts its caret there.
    return FALSE;
}

}  // namespace

bool ShowWebViewIn(WebViewId id, unsigned long nativeParent, int x, int y, int width, int height) {
    if (nativeParent == 0 || width < 1 || height < 1 || width > 16384 || height > 16384) return false;
    bool placed = false;
    if (!WithView(id, [&placed, nativeParent, x, y, width, height](SView& view) {
            GdkDisplay* display = gdk_display_get_default();
            if (!GDK_IS_X11_DISPLAY(display)) return;
            if (!view.shown) {
                // A window without the window manager's frame, which lives
                // inside the viewer's window as one of its children.
                view.shown = gtk_window_new(GTK_WINDOW_POPUP);
                GtkWidget* page = GTK_WIDGET(view.view);
                g_object_ref(page);
                gtk_container_remove(GTK_CONTAINER(view.window), page);
                gtk_container_add(GTK_CONTAINER(view.shown), page);
                g_object_unref(page);
                gtk_widget_show(page);
                // A click on the page gives it the keyboard: its window
                // takes the server's input focus (the viewer's window,
                // clicked itself, takes it back).
                g_signal_connect(page, "button-press-event", G_CALLBACK(OnShownPagePressed), &view);
                g_signal_connect(view.shown, "key-press-event", G_CALLBACK(OnShownPageKey), &view);
                g_signal_connect(view.shown, "key-release-event", G_CALLBACK(OnShownPageKey), &view);
                g_signal_connect_after(view.shown, "key-press-event", G_CALLBACK(OnShownPageLeftKey), &view);
            }
            gtk_widget_set_size_request(GTK_WIDGET(view.view), width, height);
            gtk_window_resize(GTK_WINDOW(view.shown), width, height);
            gtk_widget_realize(view.shown);
            GdkWindow* own = gtk_widget_get_window(view.shown);
            if (view.nativeParent != nativeParent) {
                // A window that is gone (the viewer closed it) leaves an X
                // error, not a crash: trapped here.
                gdk_x11_display_error_trap_push(display);
                GdkWindow* parent = gdk_x11_window_foreign_new_for_display(display, nativeParent);
                if (parent) {
                    gdk_window_reparent(own, parent, x, y);
                    g_object_unref(parent);
                }
                gdk_display_sync(display);
                if (gdk_x11_display_error_trap_pop(display) != 0 || !parent) return;
                view.nativeParent = nativeParent;
            }
            gtk_window_move(GTK_WINDOW(view.shown), x, y);
            gdk_window_move_resize(own, x, y, width, height);
            gtk_widget_show(view.shown);
            // The page is laid out and drawn again for its new window.
            gtk_widget_queue_resize(GTK_WIDGET(view.view));
            gdk_display_flush(display);
            placed = true;
        }))
        return false;
    return placed;
}

bool HideWebView(WebViewId id) {
    return WithView(id, [](SView& view) {
        if (!view.shown) return;
        gtk_widget_hide(view.shown);
        // A hidden page leaves the viewer's window: a window the viewer
        // destroys takes its children with it, and the engine's window would
        // go from under the view (a panel that left its cell, still waiting
        // to be freed, while the viewer closes its frame). The next showing
        // puts it in again.
        GdkWindow* own = gtk_widget_get_realized(view.shown) ? gtk_widget_get_window(view.shown) : nullptr;
        if (!own || !view.nativeParent) return;
        GdkDisplay* display = gdk_window_get_display(own);
        gdk_x11_display_error_trap_push(display);
        gdk_window_reparent(own, gdk_screen_get_root_window(gdk_window_get_screen(own)), 0, 0);
        gdk_display_sync(display);
        gdk_x11_display_error_trap_pop_ignored(display);
        view.nativeParent = 0;
    });
}

bool WebViewHasKeyboard(WebViewId id) {
    bool has = false;
    WithView(id, [&has](SView& view) {
        if (!view.shown || !gtk_widget_get_realized(view.shown) || view.nativeParent == 0) return;
        GdkWindow* own = gtk_widget_get_window(view.shown);
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(GDK_DISPLAY_XDISPLAY(gdk_window_get_display(own)), &focus, &revert);
        has = focus == GDK_WINDOW_XID(own);
    });
    return has;
}

bool ColourBlankPage(WebViewId id, const std::string& colour) {
    GdkRGBA rgba{};
    if (colour.size() != 7 || colour[0] != '#' || !gdk_rgba_parse(&rgba, colour.c_str())) return false;
    return WithView(id, [rgba, colour](SView& view) {
        webkit_web_view_set_background_color(view.view, &rgba);
        GVariantBuilder named;
        g_variant_builder_init(&named, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&named, "{sv}", "colour", g_variant_new_string(colour.c_str()));
        webkit_web_view_call_async_javascript_function(
            view.view,
            "if (location.href === 'about:blank' && document.body) document.body.setAttribute('bgcolor', colour);"
            "return true;",
            -1, g_variant_builder_end(&named), nullptr, nullptr, nullptr, nullptr, nullptr);
    });
}

std::optional<uint32_t> WebViewPixel(WebViewId id, int x, int y, int timeoutMs) {
    auto done = std::make_shared<std::promise<std::optional<uint32_t>>>();
    std::future<std::optional<uint32_t>> answer = done->get_future();
    if (!WithView(id, [done, x, y](SView& view) {
            struct SAsk {
                std::shared_ptr<std::promise<std::optional<uint32_t>>> done;
                int x, y;
            };
            webkit_web_view_get_snapshot(
                view.view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer user) {
                    std::unique_ptr<SAsk> ask(static_cast<SAsk*>(user));
                    GError* error = nullptr;
                    cairo_surface_t* surface =
                        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
                    std::optional<uint32_t> pixel;
                    if (surface && cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32 &&
                        ask->x >= 0 && ask->y >= 0 && ask->x < cairo_image_surface_get_width(surface) &&
                        ask->y < cairo_image_surface_get_height(surface)) {
                        cairo_surface_flush(surface);
                        const unsigned char* row =
                            cairo_image_surface_get_data(surface) + ask->y * cairo_image_surface_get_stride(surface);
                        uint32_t value = 0;
                        std::memcpy(&value, row + 4 * ask->x, 4);
                        pixel = value & 0xFFFFFFu;
                    }
                    if (surface) cairo_surface_destroy(surface);
                    if (error) g_error_free(error);
                    ask->done->set_value(pixel);
                },
                new SAsk{done, x, y});
        }))
        return std::nullopt;
    if (answer.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready) return std::nullopt;
    return answer.get();
}

void EndWebViews() { CWebThread::Get().End(); }

}  // namespace web
