#pragma once
// The embedded browser view the launcher page lives in. The controller
// drives it on the user-interface thread and hears two events: a
// before-navigate for every navigation of the page and its frames (with the
// power to cancel it) and a document-complete for loaded documents. Page
// script calls go to a named global function with four string arguments.

#include <array>
#include <cstdint>
#include <string>

#include "platform/geometry.h"

namespace platform {

class IBrowserEvents {
 public:
  virtual ~IBrowserEvents() = default;
  // `topLevel` is false for navigations of inner frames. Setting `cancel`
  // stops the navigation.
  virtual void OnBeforeNavigate(const std::string& url, bool topLevel, bool& cancel) = 0;
  // `document` identifies the loaded document (a new value for every
  // top-level load); `cookie` is the text the page's script sees as
  // document.cookie.
  virtual void OnDocumentComplete(const std::string& url, uintptr_t document, bool topLevel,
                                  const std::string& cookie) = 0;
};

class IBrowserView {
 public:
  virtual ~IBrowserView() = default;
  virtual void SetEventSink(IBrowserEvents* sink) = 0;
  virtual void Navigate(const std::string& url) = 0;
  // Silent on: script errors show no dialog and the page sees no right click.
  virtual void SetSilent(bool silent) = 0;
  virtual void SetRect(const Rect& rect) = 0;
  virtual std::string CurrentUrl() const = 0;
  // Calls window[name](a0, a1, a2, a3) in the current top-level document.
  // False when there is no document to call into; the call's own outcome
  // is not waited for.
  virtual bool CallScriptFunction(const std::string& name, const std::array<std::string, 4>& args) = 0;
};

}  // namespace platform
