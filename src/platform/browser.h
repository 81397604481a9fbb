#pragma once
// The embedded browser view the launcher page lives in. The controller
// drives it on the user-interface thread and hears two events: a
// before-navigate for every navigation of the page and its frames (with the
// power to cancel it) and a document-complete when a top-level document has
// loaded. Page script calls go to a named global function of the current
// top-level document with four string arguments.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/geometry.h"

namespace platform {

// The `source` of a navigation that may have been started by a sandboxed
// frame: a document with an opaque origin (an iframe with "sandbox" but
// not "allow-same-origin", its srcdoc, a data: document) in the current
// page. The engine does not say which frame started a navigation, only
// the referrer, and such a document sends its own address or its parent's;
// every navigation with an address so used is reported with this source.
inline constexpr const char* kSandboxedSource = "(sandboxed)";

// Why the process that runs the page's documents ended.
enum class PageProcessEnd {
  kCrashed,      // it crashed or was killed
  kMemoryLimit,  // it grew past the page memory limit and was ended
  kEnded,        // it was ended on purpose
};
// "crashed", "over its memory limit", "ended": for the trace.
inline const char* PageProcessEndText(PageProcessEnd reason) {
  return reason == PageProcessEnd::kMemoryLimit ? "over its memory limit"
         : reason == PageProcessEnd::kEnded     ? "ended"
                                                : "crashed";
}

// The status of the top-level document now shown: its HTTP status (200,
// 404 ...), 0 when it came from elsewhere (no HTTP answer), or this when
// its load failed and the engine shows its own error document instead.
constexpr int kDocumentLoadFailed = -1;

class IBrowserEvents {
 public:
  virtual ~IBrowserEvents() = default;
  // Every navigation of the page or any of its frames, and every request
  // for a new window, before it starts. Setting `cancel` stops it.
  // `source` is the address of the document that started it (the frame
  // that navigated or opened the window) as the engine states it, possibly
  // cut to its origin; "" when the engine does not say (the document
  // withheld its referrer, or the navigation came from the launcher);
  // kSandboxedSource when it may have been a sandboxed frame.
  virtual void OnBeforeNavigate(const std::string& url, const std::string& source,
                                bool& cancel) = 0;
  // A server redirecting a navigation under way to `url`, before that
  // request is sent. Setting `cancel` ends the navigation there.
  virtual void OnBeforeRedirect(const std::string& url, bool& cancel) {
    (void)url;
    (void)cancel;
  }
  // A top-level load whose response head has arrived, before its document
  // replaces the one shown. `source` is the document that started the load
  // as for OnBeforeNavigate; `byLauncher` is true when Navigate started it.
  // Setting `cancel` drops it and the shown document stays.
  virtual void OnBeforeTopLevelDocument(const std::string& url, const std::string& source,
                                        bool byLauncher, bool& cancel) {
    (void)url;
    (void)source;
    (void)byLauncher;
    (void)cancel;
  }
  // `document` identifies the loaded document (a new value for every
  // top-level document); `cookie` is the text the page's script sees as
  // document.cookie. `topLevel` is false for inner frames, which only
  // test views report.
  virtual void OnDocumentComplete(const std::string& url, uintptr_t document, bool topLevel,
                                  const std::string& cookie) = 0;
  // A script error of the page, or a script dialog it opened, while the
  // view is not silent: a line for the trace.
  virtual void OnScriptMessage(const std::string& message) { (void)message; }
  // A load refused by the network layer (a certificate that fails
  // verification): a line for the trace. The load then fails as any other.
  virtual void OnNetworkMessage(const std::string& message) { (void)message; }
  // The process that ran the page has gone: nothing is shown until a
  // document is loaded again, which starts a new one.
  virtual void OnPageProcessEnded(PageProcessEnd reason) { (void)reason; }
  // A script error of the page while the view is not silent: its message,
  // the address of the script and the line in it (0 when unknown).
  virtual void OnScriptError(const std::string& message, const std::string& source, int line) {
    OnScriptMessage("error: " + message + " (" + source + ":" + std::to_string(line) + ")");
  }
};

// The network settings every browser view of the process follows; set once
// before the first view is made. Empty texts leave the system's defaults.
struct BrowserNetwork {
  std::string caFile;      // PEM anchors trusted besides the system's store
  std::string httpProxy;   // "http://[user:password@]host[:port]" for http pages
  std::string httpsProxy;  // the same for https pages
  std::string noProxy;     // the hosts reached directly, as in no_proxy
};
void SetBrowserNetwork(const BrowserNetwork& network);

// The memory, in MiB, past which the process running the page is ended
// (and the page hears OnPageProcessEnded); 0 for no limit. Takes effect
// only before the first view is made: false afterwards.
bool SetBrowserMemoryLimit(uint32_t megabytes);

// How a script call ended in the page.
enum class ScriptOutcome {
  kCalled,      // the function ran (whatever it returned)
  kNoFunction,  // the page's global object has no function of that name
  kFailed,      // the function raised an error, or the page went away
};
using ScriptDone = std::function<void(ScriptOutcome outcome, const std::string& message)>;

class IBrowserView {
 public:
  virtual ~IBrowserView() = default;
  virtual void SetEventSink(IBrowserEvents* sink) = 0;
  virtual void Navigate(const std::string& url) = 0;
  // Silent on: the page sees no right click and shows no context menu.
  // Off: both reach the page and its script errors go to the trace.
  virtual void SetSilent(bool silent) = 0;
  virtual void SetRect(const Rect& rect) = 0;
  // Address of the top-level document now shown ("" before the first).
  virtual std::string CurrentUrl() const = 0;
  // The address that document was asked for: CurrentUrl unless the server
  // redirected the request ("" before the first).
  virtual std::string RequestedUrl() const = 0;
  // The top-level document now shown, 0 before the first one.
  virtual uintptr_t CurrentDocument() const = 0;
  // True while a top-level load runs.
  virtual bool IsLoading() const = 0;
  // The HTTP status of the current top-level document, 0 when it has none,
  // kDocumentLoadFailed when its load failed.
  virtual int DocumentStatus() const = 0;
  // The cookie text read when the current document completed.
  virtual std::string DocumentCookie() const = 0;
  // Calls window[name](a0, a1, a2, a3) in the current top-level document,
  // each text passed unchanged. False when there is no document to call
  // into. The page runs the call later; `done` (optional) hears how it
  // ended, on the user-interface thread.
  virtual bool CallScriptFunction(const std::string& name, const std::array<std::string, 4>& args,
                                  ScriptDone done = nullptr) = 0;
};

}  // namespace platform
