#include "platform/linux/webkit_browser.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/unattended.h"
#include "platform/linux/webkit_context.h"
#include "platform/linux/webkit_network.h"
#include "platform/script_text.h"

namespace platform {

namespace {

// Script errors of the page reach us through this message handler when the
// view is not silent.
constexpr const char* kErrorHandler = "vantexorScriptError";
constexpr const char* kErrorScript =
    "window.addEventListener('error',function(e){try{"
    "window.webkit.messageHandlers.vantexorScriptError.postMessage("
    "String(e.lineno)+'\\n'+String(e.filename)+'\\n'+String(e.message));}catch(x){}});";
// The cookie is read in a world of our own, where no page script can have
// replaced the document's cookie property.
constexpr const char* kCookieWorld = "vantexor";
// Every document tells from that world, before any script of its own has
// run, when its origin is opaque (a sandboxed frame): its address, the
// address it was loaded from, and its base (the parent's, for srcdoc).
constexpr const char* kSandboxHandler = "vantexorSandboxed";
constexpr const char* kSandboxWorld = "vantexor";
constexpr const char* kSandboxScript =
    "if(self.origin==='null'){try{window.webkit.messageHandlers.vantexorSandboxed.postMessage("
    "String(location.href)+'\\n'+String(document.referrer)+'\\n'+String(document.baseURI));}"
    "catch(x){}}";

// "scheme://host[:port]/" of an address, as a referrer cut to its origin
// reads; "" for one without a host.
std::string OriginOnly(const std::string& url) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  size_t path = url.find_first_of("/?#", scheme + 3);
  return url.substr(0, path) + "/";
}

struct Evaluation {
  std::weak_ptr<WebKitBrowserView*> view;
  std::function<void(WebKitBrowserView*, JSCValue*, GError*)> finish;
};

void OnEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Evaluation> evaluation(static_cast<Evaluation*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  std::shared_ptr<WebKitBrowserView*> view = evaluation->view.lock();
  if (view) evaluation->finish(*view, value, error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);
}

void Evaluate(WebKitWebView* webView, const std::string& script, const char* world,
              const std::shared_ptr<WebKitBrowserView*>& self,
              std::function<void(WebKitBrowserView*, JSCValue*, GError*)> finish) {
  auto* evaluation = new Evaluation{self, std::move(finish)};
  webkit_web_view_evaluate_javascript(webView, script.data(), static_cast<gssize>(script.size()),
                                      world, nullptr, nullptr, OnEvaluated, evaluation);
}

}  // namespace

WebKitBrowserView::WebKitBrowserView(GtkLayout* layout, const Rect& rect)
    : m_layout(layout), m_self(std::make_shared<WebKitBrowserView*>(this)) {
  m_content = webkit_user_content_manager_new();
  m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                        linux_detail::LauncherWebContext(), "user-content-manager",
                                        m_content, nullptr));
  g_object_ref_sink(m_view);
  WebKitSettings* settings = webkit_web_view_get_settings(m_view);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);

  g_signal_connect(m_view, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(m_view, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(m_view, "create", G_CALLBACK(OnCreate), this);
  g_signal_connect(m_view, "context-menu", G_CALLBACK(OnContextMenu), this);
  g_signal_connect(m_view, "button-press-event", G_CALLBACK(OnButtonPress), this);
  g_signal_connect(m_view, "script-dialog", G_CALLBACK(OnScriptDialog), this);
  g_signal_connect(m_view, "load-failed", G_CALLBACK(OnLoadFailed), this);
  g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(OnProcessTerminated), this);
  g_signal_connect(m_view, "load-failed-with-tls-errors", G_CALLBACK(OnTlsErrors), this);
  g_signal_connect(m_view, "authenticate", G_CALLBACK(OnAuthenticate), this);
  g_signal_connect(m_content, (std::string("script-message-received::") + kErrorHandler).c_str(),
                   G_CALLBACK(OnScriptError), this);
  webkit_user_content_manager_register_script_message_handler(m_content, kErrorHandler);
  g_signal_connect(m_content, (std::string("script-message-received::") + kSandboxHandler).c_str(),
                   G_CALLBACK(OnSandboxedDocument), this);
  webkit_user_content_manager_register_script_message_handler_in_world(m_content, kSandboxHandler,
                                                                       kSandboxWorld);
  AddUserScripts();

  gtk_layout_put(m_layout, GTK_WIDGET(m_view), rect.left, rect.top);
  SetRect(rect);
  gtk_widget_show(GTK_WIDGET(m_view));
}

WebKitBrowserView::~WebKitBrowserView() {
  m_self.reset();  // completions still on their way find nothing
  g_signal_handlers_disconnect_by_data(m_view, this);
  g_signal_handlers_disconnect_by_data(m_content, this);
  webkit_web_view_stop_loading(m_view);
  GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(m_view));
  if (parent != nullptr) gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(m_view));
  g_object_unref(m_view);
  g_object_unref(m_content);
}

void WebKitBrowserView::Navigate(const std::string& url) {
  m_launcherLoadAsked = true;
  m_failedUrl.clear();  // a new load: an earlier failure's error document is not it
  webkit_web_view_load_uri(m_view, url.c_str());
}

void WebKitBrowserView::SetSilent(bool silent) {
  m_silent = silent;
  AddUserScripts();
}

void WebKitBrowserView::AddUserScripts() {
  webkit_user_content_manager_remove_all_scripts(m_content);
  WebKitUserScript* guard = webkit_user_script_new_for_world(
      kSandboxScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kSandboxWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(m_content, guard);
  webkit_user_script_unref(guard);
  if (!m_silent) {
    WebKitUserScript* script =
        webkit_user_script_new(kErrorScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content, script);
    webkit_user_script_unref(script);
  }
}

void WebKitBrowserView::SetRect(const Rect& rect) {
  gtk_layout_move(m_layout, GTK_WIDGET(m_view), rect.left, rect.top);
  gtk_widget_set_size_request(GTK_WIDGET(m_view), rect.Width() > 0 ? rect.Width() : 1,
                              rect.Height() > 0 ? rect.Height() : 1);
}

bool WebKitBrowserView::CallScriptFunction(const std::string& name,
                                           const std::array<std::string, 4>& args,
                                           ScriptDone done) {
  if (m_document == 0) return false;
  Evaluate(m_view, ScriptCallText(name, args), nullptr, m_self,
           [done](WebKitBrowserView*, JSCValue* value, GError* error) {
             if (!done) return;
             if (error != nullptr) {
               done(ScriptOutcome::kFailed, error->message != nullptr ? error->message : "");
             } else if (value != nullptr && jsc_value_to_boolean(value)) {
               done(ScriptOutcome::kCalled, "");
             } else {
               done(ScriptOutcome::kNoFunction, "");
             }
           });
  return true;
}

gboolean WebKitBrowserView::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebKitBrowserView*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    if (!self->RaiseBeforeTopLevelDocument(webkit_response_policy_decision_get_request(response)))
      return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  // A server's redirect is part of a navigation already decided; only
  // where it leads is looked at, before the request goes out.
  if (webkit_navigation_action_is_redirect(action)) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    bool cancel = false;
    if (self->m_sink != nullptr) self->m_sink->OnBeforeRedirect(uri != nullptr ? uri : "", cancel);
    if (!cancel) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  bool cancel = self->RaiseBeforeNavigate(action);
  // The launcher opens no second window: a new-window request that is not
  // a command goes nowhere.
  if (cancel || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
  } else {
    webkit_policy_decision_use(decision);
  }
  return TRUE;
}

GtkWidget* WebKitBrowserView::OnCreate(WebKitWebView*, WebKitNavigationAction* action,
                                       gpointer data) {
  // A script's window.open: heard like a navigation, and no window opens.
  static_cast<WebKitBrowserView*>(data)->RaiseBeforeNavigate(action);
  return nullptr;
}

namespace {

// The engine sets the referrer from the document that started the
// navigation; its script can withhold it or cut it to its origin, never
// put another site's address there.
std::string RequestReferrer(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* referrer =
      headers != nullptr ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  return referrer != nullptr ? referrer : "";
}

std::string RequestUri(WebKitURIRequest* request) {
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

}  // namespace

bool WebKitBrowserView::RaiseBeforeNavigate(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  bool cancel = false;
  if (m_sink != nullptr) m_sink->OnBeforeNavigate(RequestUri(request), SourceOf(request), cancel);
  return cancel;
}

std::string WebKitBrowserView::SourceOf(WebKitURIRequest* request) const {
  std::string referrer = RequestReferrer(request);
  if (!referrer.empty() && m_sandboxedReferrers.count(referrer) != 0) return kSandboxedSource;
  return referrer;
}

void WebKitBrowserView::OnSandboxedDocument(WebKitUserContentManager*,
                                            WebKitJavascriptResult* result, gpointer data) {
  auto* self = static_cast<WebKitBrowserView*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = value != nullptr ? jsc_value_to_string(value) : nullptr;
  std::string posted = text != nullptr ? text : "";
  g_free(text);
  // Its navigations send its own address as their referrer, or, for one
  // without an address of its own (srcdoc, about:blank, data:), its
  // parent's, which it has as where it came from and as its base; to
  // another host only the origin of either.
  std::vector<std::string> lines;
  for (size_t at = 0; at <= posted.size();) {
    size_t end = posted.find('\n', at);
    if (end == std::string::npos) end = posted.size();
    lines.push_back(posted.substr(at, end - at));
    at = end + 1;
  }
  if (!lines.empty() && !OriginOnly(lines[0]).empty()) lines.resize(1);
  for (const std::string& address : lines) {
    std::string origin = OriginOnly(address);
    if (origin.empty()) continue;
    self->m_sandboxedReferrers.insert(address);
    self->m_sandboxedReferrers.insert(origin);
  }
}

bool WebKitBrowserView::RaiseBeforeTopLevelDocument(WebKitURIRequest* request) {
  bool cancel = false;
  if (m_sink != nullptr && request != nullptr) {
    m_sink->OnBeforeTopLevelDocument(RequestUri(request), SourceOf(request), m_launcherLoad,
                                     cancel);
  }
  return cancel;
}

void WebKitBrowserView::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebKitBrowserView*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED: {
      self->m_loading = true;
      self->m_launcherLoad = self->m_launcherLoadAsked;
      self->m_launcherLoadAsked = false;
      self->m_committed = false;
      // Until a redirect, the view's address is the one asked for.
      const char* requested = webkit_web_view_get_uri(view);
      self->m_loadRequestedUrl = requested != nullptr ? requested : "";
      break;
    }
    case WEBKIT_LOAD_COMMITTED: {
      const char* uri = webkit_web_view_get_uri(view);
      self->m_url = uri != nullptr ? uri : "";
      self->m_requestedUrl =
          self->m_loadRequestedUrl.empty() ? self->m_url : self->m_loadRequestedUrl;
      self->m_document = ++self->m_lastDocument;
      self->m_sandboxedReferrers.clear();
      if (!self->m_failedUrl.empty()) {
        // The engine's error document stands for the address that failed.
        self->m_url = self->m_requestedUrl = self->m_failedUrl;
        self->m_status = kDocumentLoadFailed;
        self->m_failedUrl.clear();
      } else {
        WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
        WebKitURIResponse* response =
            resource != nullptr ? webkit_web_resource_get_response(resource) : nullptr;
        self->m_status = response != nullptr
                             ? static_cast<int>(webkit_uri_response_get_status_code(response))
                             : 0;
      }
      self->m_cookie.clear();
      self->m_committed = true;
      break;
    }
    case WEBKIT_LOAD_FINISHED:
      self->m_loading = false;
      // A load that failed before showing anything is followed by the
      // error document's own load, which reports.
      if (self->m_committed) self->ReadCookieAndComplete();
      break;
    default:
      break;
  }
}

void WebKitBrowserView::ReadCookieAndComplete() {
  uintptr_t document = m_document;
  Evaluate(m_view, "document.cookie", kCookieWorld, m_self,
           [document](WebKitBrowserView* self, JSCValue* value, GError* error) {
             // A document that has meanwhile been replaced completes no more.
             if (self->m_document != document) return;
             std::string cookie;
             if (error == nullptr && value != nullptr && jsc_value_is_string(value)) {
               char* text = jsc_value_to_string(value);
               cookie = text != nullptr ? text : "";
               g_free(text);
             }
             self->m_cookie = cookie;
             if (self->m_sink != nullptr) {
               self->m_sink->OnDocumentComplete(self->m_url, document, true, cookie);
             }
           });
}

gboolean WebKitBrowserView::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                          WebKitHitTestResult*, gpointer data) {
  return static_cast<WebKitBrowserView*>(data)->m_silent ? TRUE : FALSE;
}

gboolean WebKitBrowserView::OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  // Silent: the page never sees a right click.
  return static_cast<WebKitBrowserView*>(data)->m_silent && event->button == 3 ? TRUE : FALSE;
}

gboolean WebKitBrowserView::OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog,
                                           gpointer data) {
  auto* self = static_cast<WebKitBrowserView*>(data);
  if (!self->m_silent && self->m_sink != nullptr) {
    const char* message = webkit_script_dialog_get_message(dialog);
    self->m_sink->OnScriptMessage(std::string("dialog: ") + (message != nullptr ? message : ""));
  }
  // The page's alerts and questions are the player's to answer: the view
  // shows them in its own way, without holding up the launcher. Silent mode
  // hides script errors only. A run without a person (the tests' dialog
  // setting) must never wait on one: alerts are dropped, questions answered
  // with cancel, and leaving the page is allowed.
  if (linux_detail::UnattendedDialogMs() == 0) return FALSE;
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      break;
    default:
      break;
  }
  return TRUE;
}

gboolean WebKitBrowserView::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, char* failingUri,
                                         GError* error, gpointer data) {
  auto* self = static_cast<WebKitBrowserView*>(data);
  // A load replaced by another (a new navigation, a stop) has not failed.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return FALSE;
  }
  if (self->m_committed) {
    self->m_status = kDocumentLoadFailed;  // broke off after it began to show
  } else {
    self->m_failedUrl = failingUri != nullptr ? failingUri : "";
  }
  return FALSE;  // the engine shows its error document
}

void WebKitBrowserView::OnProcessTerminated(WebKitWebView*,
                                            WebKitWebProcessTerminationReason reason,
                                            gpointer data) {
  auto* self = static_cast<WebKitBrowserView*>(data);
  // Nothing is shown any more: page calls have nowhere to go, and a cookie
  // read still on its way completes nothing.
  self->m_loading = false;
  self->m_committed = false;
  self->m_document = 0;
  self->m_status = 0;
  self->m_cookie.clear();
  self->m_failedUrl.clear();
  PageProcessEnd why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                           ? PageProcessEnd::kMemoryLimit
                       : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API ? PageProcessEnd::kEnded
                                                                        : PageProcessEnd::kCrashed;
  if (self->m_sink != nullptr) self->m_sink->OnPageProcessEnded(why);
}

gboolean WebKitBrowserView::OnTlsErrors(WebKitWebView* view, char* failingUri,
                                        GTlsCertificate* certificate, GTlsCertificateFlags errors,
                                        gpointer data) {
  auto* self = static_cast<WebKitBrowserView*>(data);
  // A certificate of the portal's own CA (the CAFILE setting) is let
  // through for its host, and the load made again.
  if (linux_detail::AllowIfTrustedByAnchor(webkit_web_view_get_context(view), failingUri,
                                           certificate)) {
    self->m_launcherLoadAsked = self->m_launcherLoad;  // the same load, once more
    webkit_web_view_load_uri(view, failingUri);
    return TRUE;
  }
  if (self->m_sink != nullptr) {
    self->m_sink->OnNetworkMessage(std::string("TLS error ") + linux_detail::TlsErrorsText(errors) +
                                   " for " + (failingUri != nullptr ? failingUri : ""));
  }
  return FALSE;  // the load fails: the error page completes in its place
}

gboolean WebKitBrowserView::OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                           gpointer) {
  return linux_detail::AnswerProxyAuthentication(request) ? TRUE : FALSE;
}

void WebKitBrowserView::OnScriptError(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                      gpointer data) {
  auto* self = static_cast<WebKitBrowserView*>(data);
  if (self->m_silent || self->m_sink == nullptr) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = value != nullptr ? jsc_value_to_string(value) : nullptr;
  // "line\nsource\nmessage"; the message may hold line breaks of its own.
  std::string posted = text != nullptr ? text : "";
  g_free(text);
  size_t first = posted.find('\n');
  size_t second = first == std::string::npos ? std::string::npos : posted.find('\n', first + 1);
  if (second == std::string::npos) {
    self->m_sink->OnScriptError(posted, "", 0);
    return;
  }
  int line = std::atoi(posted.substr(0, first).c_str());
  self->m_sink->OnScriptError(posted.substr(second + 1),
                              posted.substr(first + 1, second - first - 1), line);
}

}  // namespace platform
