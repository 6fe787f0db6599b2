// GTK 3 + WebKitGTK 4.1 implementation of the desktop shell.
#include "platform/webview_shell.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "text/codec.h"
#include "text/unicode.h"

namespace ovel::platform {

namespace {

// The page's scripts run in the default world; the bridge handler is
// registered there. Messages from frames other than the top one are refused:
// a script injected into the top frame only wraps postMessage so that what
// it posts carries a per-process token that no other frame has.
//
// The wrap goes on the handler's prototype, which lives as long as the
// page, not on the handler object itself: nothing on the page holds that
// object between calls, so the garbage collector may drop it and the next
// lookup of messageHandlers.ovel makes a fresh one, which would post without
// the token and be refused.
//
// A child frame of the page's own origin (an unsandboxed srcdoc, blank or
// ovelapp: frame) can call the top frame's wrapped postMessage, and from
// inside the wrap such a call looks like the page's own. So while any frame
// below the top one is readable from the top (shares its origin), the wrap
// refuses every call by throwing, which the page's bridge turns into the
// call's error. Frames are found by index, which no script can shadow, and
// `document`, which no script can replace. A sandboxed frame has an opaque
// origin and is not readable, nor are its own frames, which inherit its
// sandbox.
//
// One kind of readable frame runs no script at all: an iframe that entered
// the document with a sandbox without "allow-scripts" (the frame that shows
// mail, which the page must reach into to size it and to take its link
// clicks). Its sandbox is fixed when it navigates, and every frame inside
// it inherits it, so such a frame is passed over, with everything below it,
// as long as its sandbox attribute has not changed since it was inserted.
// An iframe taken out of the document is forgotten, and judged afresh when
// it comes back, because it then navigates anew with the sandbox it has.
// The wrap learns of insertions and changes from a mutation observer made
// before any page script runs, and takes the observer's pending records
// before it judges a call. Every DOM and string operation it uses was
// captured then, and its lists have no prototype, so that a script of a
// frame that does run cannot redefine what the wrap sees.
constexpr std::string_view kHandlerName = "ovel";
constexpr std::string_view kSharedOriginFrame = "a frame of the page's own origin is open, so the page's calls are refused";

std::string frame_guard_script(std::string_view token) {
  return "(function(){var n=window.webkit&&window.webkit.messageHandlers;var h=n&&n.ovel;if(!h)return;"
         "var o=Object.getPrototypeOf(h);var p=o.postMessage;var w=window;var t='" +
         std::string(token) +
         "';var A=Reflect.apply,mk=Object.create;"
         "function G(c,k){return Object.getOwnPropertyDescriptor(c.prototype,k).get;}"
         "var win=G(HTMLIFrameElement,'contentWindow'),nt=G(Node,'nodeType'),ic=G(Node,'isConnected'),"
         "ln=G(Element,'localName'),"
         "rt=G(MutationRecord,'type'),rg=G(MutationRecord,'target'),ra=G(MutationRecord,'addedNodes'),"
         "nl=G(NodeList,'length'),cl=G(HTMLCollection,'length'),ni=NodeList.prototype.item,"
         "ci=HTMLCollection.prototype.item,tag=Element.prototype.getElementsByTagName,"
         "ha=Element.prototype.hasAttribute,ga=Element.prototype.getAttribute,"
         "lo=String.prototype.toLowerCase,io=String.prototype.indexOf,tr=MutationObserver.prototype.takeRecords;"
         "var quiet=mk(null),nq=0,moved=mk(null),nm=0;"
         "function has(l,k,x){for(var i=0;i<k;i++)if(l[i]===x)return true;return false;}"
         "function still(e){return A(ha,e,['sandbox'])&&A(io,A(lo,A(ga,e,['sandbox']),[]),['allow-scripts'])<0;}"
         "function seen(e){if(!still(e)){if(!has(moved,nm,e))moved[nm++]=e;}"
         "else if(!has(moved,nm,e)&&!has(quiet,nq,e))quiet[nq++]=e;}"
         "function prune(l,k){var j=0;for(var i=0;i<k;i++)if(A(ic,l[i],[]))l[j++]=l[i];for(var i=j;i<k;i++)delete l[i];"
         "return j;}"
         "function added(d){if(A(nt,d,[])!==1)return;if(A(ln,d,[])==='iframe')seen(d);"
         "var c=A(tag,d,['iframe']);for(var i=0,k=A(cl,c,[]);i<k;i++)seen(A(ci,c,[i]));}"
         "function take(rs){for(var i=0;i<rs.length;i++){var r=rs[i];"
         "if(A(rt,r,[])==='attributes'){var e=A(rg,r,[]);if(!has(moved,nm,e))moved[nm++]=e;}"
         "else{var a=A(ra,r,[]);for(var j=0,k=A(nl,a,[]);j<k;j++)added(A(ni,a,[j]));}}"
         "nq=prune(quiet,nq);nm=prune(moved,nm);}"
         "var mo=new MutationObserver(take);"
         "mo.observe(document,{childList:true,subtree:true,attributes:true,attributeFilter:['sandbox']});"
         "function calm(f){for(var i=0;i<nq;i++){var e=quiet[i];if(!has(moved,nm,e)&&A(win,e,[])===f)return true;}"
         "return false;}"
         "function shared(x){for(var i=0;;i++){var f;try{f=x[i];}catch(e){return false;}if(!f)return false;"
         "if(calm(f))continue;try{if(f.document)return true;}catch(e){}if(shared(f))return true;}}"
         "Object.defineProperty(o,'postMessage',{value:function(m){take(A(tr,mo,[]));if(shared(w))throw new Error(\"" +
         std::string(kSharedOriginFrame) +
         "\");return p.call(this,t+String(m));},writable:false,configurable:false,enumerable:false});})();";
}

// Automation builds only: OVEL_AUTOMATION_CLOCK=HH:MM starts the page's
// clock at that local time today and lets it run on from there, so that a
// benchmark or test sees a chosen hour of the backdrop. Nothing else in the
// program is shifted. An unreadable value changes nothing.
std::optional<std::string> clock_override_script() {
  const char* raw = std::getenv("OVEL_AUTOMATION_CLOCK");
  if (!raw) return std::nullopt;
  unsigned hour = 0, minute = 0;
  char end = 0;
  if (std::sscanf(raw, "%2u:%2u%c", &hour, &minute, &end) != 2 || hour > 23 || minute > 59) {
    g_warning("ovel: OVEL_AUTOMATION_CLOCK is not HH:MM; the page keeps the real clock");
    return std::nullopt;
  }
  return "(function(){var R=Date;var t=new R();t.setHours(" + std::to_string(hour) + "," + std::to_string(minute) +
         ",0,0);var off=t.getTime()-R.now();class D extends R{constructor(...a){if(a.length===0)super(R.now()+off);"
         "else super(...a);}static now(){return R.now()+off;}}globalThis.Date=D;})();";
}

// The program draws its window with cairo and the page comes from the web
// process as pixels (acceleration is off), so this process has no use for
// EGL; yet WebKit opens an EGL display here all the same, and with Mesa that
// loads a GL driver linked to LLVM: some 25 MB of relocated library and heap
// for nothing. EGL's dispatch library reads the list of drivers once, on its
// first call, so that call is made here with the list pointed at no folder,
// and the environment is put back at once: the web process, which needs an
// EGL display and aborts without one, still finds the drivers. A user who
// names EGL drivers or asks GDK for GL keeps what they asked for.
void leave_egl_driverless() {
  constexpr const char* kVendorDirs = "__EGL_VENDOR_LIBRARY_DIRS";
  if (std::getenv(kVendorDirs) || std::getenv("__EGL_VENDOR_LIBRARY_FILENAMES")) return;
  const char* gdk_gl = std::getenv("GDK_GL");
  if (gdk_gl && std::string_view(gdk_gl) != "disable") return;
  // Kept open for the life of the process: WebKit's later calls go to the
  // same library and its list.
  void* egl = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_GLOBAL);
  if (!egl) return;
  using QueryString = const char* (*)(void*, int);
  auto query = reinterpret_cast<QueryString>(dlsym(egl, "eglQueryString"));
  if (!query) return;
  constexpr int kExtensions = 0x3055;  // EGL_EXTENSIONS, asked of no display
  g_setenv(kVendorDirs, "", TRUE);
  (void)query(nullptr, kExtensions);
  g_unsetenv(kVendorDirs);
}

// The largest script handed to the page at once; later messages follow in
// the next script, in order.
constexpr std::size_t kBatchBytes = 1 << 20;

}  // namespace

std::string navigation_for_log(std::string_view uri) {
  if (auto url = text::parse_url(uri)) return url->scheme + "://" + url->host;
  const std::size_t colon = uri.find(':');
  const std::string_view scheme = uri.substr(0, colon);
  const bool is_scheme = colon != std::string_view::npos && !scheme.empty() &&
                         std::isalpha(static_cast<unsigned char>(scheme[0])) &&
                         std::all_of(scheme.begin(), scheme.end(), [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
                         });
  if (is_scheme) return text::to_lower_ascii(scheme) + ":";
  return "an address that is not a URL";
}

struct WebviewShell::Impl {
  ShellSpec spec;
  GtkApplication* app = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  std::string token = text::random_hex(16);
  std::string origin;  // "ovelapp://localhost"
  bool started = false;
  bool automation_mode = false;
  // Set while the window exists; read from any thread.
  std::atomic<bool> window_open{false};
  std::vector<std::string> first_launch_links;

  // The last button press on the web view, for window dragging.
  guint press_button = 0;
  gint press_x = 0, press_y = 0;
  guint32 press_time = 0;

  std::mutex out_mu;
  std::deque<std::string> outgoing;
  bool flush_scheduled = false;

  // ---- from the page ------------------------------------------------------

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* raw = jsc_value_to_string(value);
    std::string text(raw ? raw : "");
    g_free(raw);
    const char* uri = webkit_web_view_get_uri(self->view);
    bool own_page = uri && std::string_view(uri).starts_with(self->origin + "/");
    if (!own_page || !std::string_view(text).starts_with(self->token)) {
      g_warning("ovel: refused a message from content the shell did not serve in the main frame");
      return;
    }
    if (self->spec.on_message) self->spec.on_message(std::string_view(text).substr(self->token.size()));
  }

  // ---- the page's scheme ----------------------------------------------------

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<SchemeResponse> r;
    if (uri == self->origin || uri.starts_with(self->origin + "/") || uri.starts_with(self->origin + "?")) {
      const char* path = webkit_uri_scheme_request_get_path(request);
      if (self->spec.serve) r = self->spec.serve(path ? path : "");
    }
    if (!r) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    GBytes* bytes = g_bytes_new(r->body.data(), r->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r->body.size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, r->mime.c_str());
    // The headers replace what set_content_type gave, and the type must be
    // among them: a frame with an opaque origin sees only these.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", r->mime.c_str());
    for (const auto& [name, value] : r->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // ---- navigation -----------------------------------------------------------

  bool own_address(std::string_view uri) const {
    return uri == origin || uri.starts_with(origin + "/") || uri.starts_with(origin + "?") ||
           uri.starts_with(origin + "#");
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string_view uri = webkit_uri_request_get_uri(request);
    // Frames of our own page may hold their own documents (srcdoc, blank).
    bool frame_local = uri == "about:blank" || uri == "about:srcdoc";
    if (self->own_address(uri) || frame_local) {
      webkit_policy_decision_use(decision);
    } else {
      g_message("ovel: refused to navigate to %s", navigation_for_log(uri).c_str());
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
      {
        std::lock_guard lock(self->out_mu);
        self->outgoing.clear();
      }
      if (self->spec.on_page_start) self->spec.on_page_start();
    }
  }

  static gboolean on_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    webkit_web_view_reload(view);
    return TRUE;
  }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->press_button = event->button;
    self->press_x = static_cast<gint>(event->x_root);
    self->press_y = static_cast<gint>(event->y_root);
    self->press_time = event->time;
    return FALSE;
  }

  // ---- to the page ----------------------------------------------------------

  static gboolean flush(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    for (;;) {
      std::string batch;
      {
        std::lock_guard lock(self->out_mu);
        while (!self->outgoing.empty() && (batch.empty() || batch.size() + self->outgoing.front().size() < kBatchBytes)) {
          if (!batch.empty()) batch += ',';
          batch += self->outgoing.front();
          self->outgoing.pop_front();
        }
        if (batch.empty()) {
          self->flush_scheduled = false;
          return G_SOURCE_REMOVE;
        }
      }
      if (!self->view) continue;
      std::string script =
          "(function(b){var r=window.__ovelReceive;if(typeof r!=='function')return;"
          "for(var i=0;i<b.length;i++){try{r(b[i]);}catch(e){console.error(e);}}})([" +
          batch + "]);";
      webkit_web_view_evaluate_javascript(self->view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  }

  void post(std::string json_text) {
    bool schedule = false;
    {
      std::lock_guard lock(out_mu);
      outgoing.push_back(std::move(json_text));
      schedule = !std::exchange(flush_scheduled, true);
    }
    // Always a source of its own, even on the main thread: the flush must
    // not run inside the caller (which may be answering a page message).
    if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &Impl::flush, this, nullptr);
  }

  // ---- window -----------------------------------------------------------------

  static GtkWidget* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    return GTK_WIDGET(static_cast<Impl*>(data)->view);
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "ovel");
    webkit_application_info_set_version(info, 0, 22, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
  }

  void build_window() {
    std::string data_dir = (spec.web_data_dir / "web").string();
    std::string cache_dir = (spec.web_data_dir / "web-cache").string();
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                        cache_dir.c_str(), nullptr);
    context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_register_uri_scheme(context, spec.scheme.c_str(), &Impl::on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, spec.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, spec.scheme.c_str());
    if (automation_mode) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::ovel", G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(content, std::string(kHandlerName).c_str());
    std::string guard = frame_guard_script(token);
    WebKitUserScript* script = webkit_user_script_new(guard.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    if (automation_mode) {
      if (auto clock = clock_override_script()) {
        WebKitUserScript* shift = webkit_user_script_new(clock->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, shift);
        webkit_user_script_unref(shift);
      }
    }

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, automation_mode);
    // The page is drawn into one surface, not composited from GL layers: it
    // is a still page most of the time, and the layers cost the web process
    // well over a hundred megabytes, while a compositor that animates them
    // redraws the window on every frame (in software where there is no GPU).
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                        "settings", settings, "is-controlled-by-automation", automation_mode,
                                        nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    GdkRGBA ground{((spec.background_rgba >> 24) & 0xff) / 255.0, ((spec.background_rgba >> 16) & 0xff) / 255.0,
                   ((spec.background_rgba >> 8) & 0xff) / 255.0, (spec.background_rgba & 0xff) / 255.0};
    webkit_web_view_set_background_color(view, &ground);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_gone), this);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), this);

    window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
    GdkGeometry hints{};
    hints.min_width = spec.min_width;
    hints.min_height = spec.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (!spec.icon_rgba.empty()) {
      GBytes* px = g_bytes_new(spec.icon_rgba.data(), spec.icon_rgba.size());
      GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(px, GDK_COLORSPACE_RGB, TRUE, 8, spec.icon_size, spec.icon_size,
                                                  spec.icon_size * 4);
      gtk_window_set_icon(GTK_WINDOW(window), icon);
      g_object_unref(icon);
      g_bytes_unref(px);
    }
    // The window's own ground matches the page's before the first paint.
    char css[128];
    std::snprintf(css, sizeof css, "window { background-color: #%06x; }",
                  static_cast<unsigned>(spec.background_rgba >> 8));
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                       static_cast<Impl*>(data)->window_open = false;
                     }), this);
    add_quit_key();
    gtk_widget_show_all(window);
    window_open = true;
  }

  // Ctrl+Q quits, as on every Linux desktop, by the road the window's close
  // button takes: the window is asked to close (its delete-event, which a
  // handler may refuse), and the application ends once its one window has
  // gone. The key is the application's accelerator, so the window takes it
  // before the page does, whatever has the focus there.
  void add_quit_key() {
    GSimpleAction* quit = g_simple_action_new("quit", nullptr);
    g_signal_connect(quit, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                       auto* self = static_cast<Impl*>(data);
                       if (self->window && self->window_open) gtk_window_close(GTK_WINDOW(self->window));
                     }), this);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(quit));
    g_object_unref(quit);
    const gchar* keys[] = {"<Primary>q", nullptr};
    gtk_application_set_accels_for_action(app, "app.quit", keys);
  }

  // The page starts loading first, so that the web process starts while
  // set-up runs; the page's requests and messages are answered on this
  // thread, so none is taken before set-up has finished.
  static gboolean ready(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->view) webkit_web_view_load_uri(self->view, self->spec.start_url.c_str());
    if (self->spec.on_ready) self->spec.on_ready();
    if (!self->first_launch_links.empty()) self->deliver_links(self->first_launch_links);
    return G_SOURCE_REMOVE;
  }

  std::vector<std::string> deep_links(const std::vector<std::string>& args) const {
    std::vector<std::string> out;
    const std::string prefix = spec.application_id + ":";
    for (std::size_t i = 1; i < args.size(); ++i) {
      std::string lower = args[i].substr(0, prefix.size());
      for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
      if (lower == prefix) out.push_back(args[i]);
    }
    return out;
  }

  void deliver_links(const std::vector<std::string>& links) {
    if (!spec.on_deep_links) return;
    text::Json payload = text::Json::array();
    for (const auto& l : links) payload.push_back(l);
    spec.on_deep_links(text::dump_json(payload));
  }

  static int on_command_line(GApplication*, GApplicationCommandLine* line, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    gint argc = 0;
    gchar** argv = g_application_command_line_get_arguments(line, &argc);
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(line);
    auto links = self->deep_links(args);
    if (!self->started) {
      self->started = true;
      for (const auto& a : args) self->automation_mode = self->automation_mode || (self->spec.automation && a == "--automation");
      self->first_launch_links = links;
      self->build_window();
      g_idle_add(&Impl::ready, self);
      return 0;
    }
    if (!links.empty()) self->deliver_links(links);
    if (self->spec.on_second_launch) self->spec.on_second_launch(std::move(args), cwd ? cwd : "");
    return 0;
  }
};

WebviewShell::WebviewShell(ShellSpec spec) : impl_(std::make_unique<Impl>()) {
  impl_->spec = std::move(spec);
  impl_->origin = impl_->spec.scheme + "://localhost";
}

WebviewShell::~WebviewShell() {
  if (impl_->app) g_object_unref(impl_->app);
}

int WebviewShell::run(int argc, char** argv) {
  // GTK draws the window itself with cairo, and the web view sets up its own
  // GL where it needs one: GDK's own GL, which loads and probes a GL driver
  // when the display opens (a quarter of a second where that driver is
  // software), is left off unless the user asked for it.
  g_setenv("GDK_GL", "disable", FALSE);
  leave_egl_driverless();
  // Registering the application starts GTK, which exits with a bare warning
  // when there is no display; say in one line why there is no window instead.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("ovel: cannot open a window: no display (set DISPLAY or WAYLAND_DISPLAY)\n", stderr);
    return 1;
  }
  auto make = [&](GApplicationFlags flags) {
    GtkApplication* app = gtk_application_new(impl_->spec.application_id.c_str(), flags);
    g_signal_connect(app, "command-line", G_CALLBACK(&Impl::on_command_line), impl_.get());
    return app;
  };
  impl_->app = make(G_APPLICATION_HANDLES_COMMAND_LINE);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(impl_->app), nullptr, &error)) {
    // No session bus (or no name on it): carry on as the only instance.
    g_message("ovel: running without single-instance hand-over: %s", error ? error->message : "no session bus");
    if (error) g_error_free(error);
    g_object_unref(impl_->app);
    impl_->app = make(static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_NON_UNIQUE));
  }
  const bool remote = g_application_get_is_remote(G_APPLICATION(impl_->app));
  int status = g_application_run(G_APPLICATION(impl_->app), argc, argv);
  // A second launch hands over and leaves with success whatever the first
  // instance made of it.
  return remote ? 0 : status;
}

void WebviewShell::post_to_page(std::string json_text) { impl_->post(std::move(json_text)); }

void WebviewShell::present() {
  if (!impl_->window) return;
  GtkWindow* w = GTK_WINDOW(impl_->window);
  gtk_window_deiconify(w);
  gtk_widget_show(impl_->window);
  gtk_window_present(w);
}

void WebviewShell::present_soon() {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        static_cast<WebviewShell*>(data)->present();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

bool WebviewShell::has_window() const { return impl_->window_open.load(); }

void WebviewShell::quit() {
  // Any thread may ask; the application quits on the main thread.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Impl*>(data);
        if (self->app) g_application_quit(G_APPLICATION(self->app));
        return G_SOURCE_REMOVE;
      },
      impl_.get(), nullptr);
}

void WebviewShell::release_instance() {
  if (!impl_->app || g_application_get_is_remote(G_APPLICATION(impl_->app))) return;
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(impl_->app));
  if (!bus) return;
  GVariant* answer = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", impl_->spec.application_id.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, nullptr);
  if (answer) g_variant_unref(answer);
}

namespace {

struct DialogCall {
  GtkFileChooserNative* dialog;
  bool multiple;
  std::function<void(bool, text::Json)> reply;
};

void on_dialog_response(GtkNativeDialog* native, gint response, gpointer data) {
  auto* call = static_cast<DialogCall*>(data);
  text::Json value = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
    text::Json list = text::Json::array();
    for (GSList* f = files; f; f = f->next) {
      list.push_back(static_cast<char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
    if (call->multiple) value = std::move(list);
    else if (!list.empty()) value = list[0];
  }
  call->reply(true, std::move(value));
  g_object_unref(call->dialog);
  delete call;
}

}  // namespace

bool WebviewShell::shell_operation(std::string_view operation, const text::Json& args,
                                   std::function<void(bool ok, text::Json value)> reply) {
  Impl& s = *impl_;
  if (operation == "plugin:window|start_dragging") {
    if (s.window && s.press_button != 0)
      gtk_window_begin_move_drag(GTK_WINDOW(s.window), static_cast<gint>(s.press_button), s.press_x, s.press_y,
                                 s.press_time);
    reply(true, nullptr);
    return true;
  }
  if (operation == "plugin:window|internal_toggle_maximize") {
    if (s.window) {
      if (gtk_window_is_maximized(GTK_WINDOW(s.window))) gtk_window_unmaximize(GTK_WINDOW(s.window));
      else gtk_window_maximize(GTK_WINDOW(s.window));
    }
    reply(true, nullptr);
    return true;
  }
  if (operation == "plugin:window|title") {
    reply(true, s.window ? text::Json(gtk_window_get_title(GTK_WINDOW(s.window))) : text::Json(""));
    return true;
  }
  if (operation == "plugin:dialog|open") {
    const text::Json options = args.is_object() && args.contains("options") && args["options"].is_object()
                                   ? args["options"]
                                   : text::Json::object();
    bool directory = options.value("directory", false);
    bool multiple = options.value("multiple", false);
    std::string title = options.contains("title") && options["title"].is_string() ? options["title"].get<std::string>()
                                                                                    : std::string();
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.empty() ? nullptr : title.c_str(), s.window ? GTK_WINDOW(s.window) : nullptr,
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
    if (options.contains("defaultPath") && options["defaultPath"].is_string())
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), options["defaultPath"].get<std::string>().c_str());
    if (options.contains("filters") && options["filters"].is_array()) {
      for (const auto& f : options["filters"]) {
        if (!f.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        if (f.contains("name") && f["name"].is_string()) gtk_file_filter_set_name(filter, f["name"].get<std::string>().c_str());
        if (f.contains("extensions") && f["extensions"].is_array())
          for (const auto& e : f["extensions"])
            if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
      }
    }
    auto* call = new DialogCall{dialog, multiple, std::move(reply)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), call);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    return true;
  }
  return false;
}

}  // namespace ovel::platform
