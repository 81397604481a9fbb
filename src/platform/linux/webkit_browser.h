#pragma once
// The browser view on WebKitGTK: a WebKitWebView placed in the launcher
// window's client area. Navigation and new-window decisions, and a
// script's window.open, become before-navigate events (ignored when
// cancelled; no second window opens); a finished top-level load
// reads the document's cookie and then reports document-complete, with
// the document's HTTP status or its failure at hand. The end of the page's
// process is reported; the next load starts a new one. Page
// calls and the cookie read are asynchronous script evaluations whose
// completions arrive on the user-interface thread; they never touch a view
// that has gone. User-interface thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <set>
#include <string>

#include "platform/browser.h"

namespace platform {

class WebKitBrowserView : public IBrowserView {
 public:
  // Puts the view into `layout` at `rect`.
  WebKitBrowserView(GtkLayout* layout, const Rect& rect);
  ~WebKitBrowserView() override;
  WebKitBrowserView(const WebKitBrowserView&) = delete;
  WebKitBrowserView& operator=(const WebKitBrowserView&) = delete;

  void SetEventSink(IBrowserEvents* sink) override { m_sink = sink; }
  void Navigate(const std::string& url) override;
  void SetSilent(bool silent) override;
  void SetRect(const Rect& rect) override;
  std::string CurrentUrl() const override { return m_url; }
  std::string RequestedUrl() const override { return m_requestedUrl; }
  uintptr_t CurrentDocument() const override { return m_document; }
  bool IsLoading() const override { return m_loading; }
  int DocumentStatus() const override { return m_status; }
  std::string DocumentCookie() const override { return m_cookie; }
  bool CallScriptFunction(const std::string& name, const std::array<std::string, 4>& args,
                          ScriptDone done = nullptr) override;

  GtkWidget* Widget() const { return GTK_WIDGET(m_view); }

 private:
  static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                gpointer self);
  static gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
  static void OnScriptError(WebKitUserContentManager*, WebKitJavascriptResult* result,
                            gpointer self);
  static void OnSandboxedDocument(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                  gpointer self);
  void AddUserScripts();
  // The referrer of `request`, or kSandboxedSource when a sandboxed
  // document of the current page has used that address.
  std::string SourceOf(WebKitURIRequest* request) const;
  static gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                 gpointer self);
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, char* failingUri, GError* error,
                               gpointer self);
  static void OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                  gpointer self);
  static gboolean OnTlsErrors(WebKitWebView* view, char* failingUri, GTlsCertificate* certificate,
                              GTlsCertificateFlags errors, gpointer self);
  // True when the sink cancelled the navigation.
  bool RaiseBeforeNavigate(WebKitNavigationAction* action);
  bool RaiseBeforeTopLevelDocument(WebKitURIRequest* request);
  void ReadCookieAndComplete();

  GtkLayout* m_layout;
  WebKitWebView* m_view;
  WebKitUserContentManager* m_content;
  IBrowserEvents* m_sink = nullptr;
  bool m_silent = true;
  bool m_loading = false;
  bool m_committed = false;          // the running load has shown a document
  bool m_launcherLoadAsked = false;  // Navigate was called; its load has not started
  bool m_launcherLoad = false;       // the running top-level load is Navigate's
  uintptr_t m_document = 0;
  int m_status = 0;  // of m_document, as DocumentStatus
  // A load failed before it showed anything: the error document the engine
  // shows next in its place stands for this address and carries the
  // failure, unless another load was started first.
  std::string m_failedUrl;
  uintptr_t m_lastDocument = 0;
  std::string m_url;
  std::string m_requestedUrl;
  std::string m_loadRequestedUrl;  // of the load under way, before redirects
  std::string m_cookie;
  // The addresses that sandboxed documents of the current top-level
  // document send as their referrer: their own, their parent's, and the
  // origin-only forms of both.
  std::set<std::string> m_sandboxedReferrers;
  // Completions of script evaluations hold it weakly: when it has gone,
  // so has the view.
  std::shared_ptr<WebKitBrowserView*> m_self;
};

}  // namespace platform
