#pragma once
// The two browser events the controller hears from CExplorer2, on the
// user-interface thread.

#include <cstdint>
#include <string>

#include "platform/browser.h"

class CExplorer2;

class IFromExplorer2 {
 public:
  virtual ~IFromExplorer2() = default;
  // A top-level document has completely loaded. `document` identifies it
  // (compare with CExplorer1::GetDocument); `url` is "" when unknown.
  virtual void IFromExplorer2_OnDocumentComplete(CExplorer2* browser, uintptr_t document,
                                                 const std::string& url) = 0;
  // Before every navigation of the page or its frames; setting `cancel`
  // keeps the page where it is. `source` is the address of the navigating
  // frame's document as the browser states it, "" when it does not.
  virtual void IFromExplorer2_OnBeforeNavigate2(CExplorer2* browser, const std::string& url,
                                                const std::string& source, bool& cancel) = 0;
  // A server redirecting a navigation to `url`, before the request is sent.
  virtual void IFromExplorer2_OnBeforeRedirect(CExplorer2* browser, const std::string& url,
                                               bool& cancel) {
    (void)browser;
    (void)url;
    (void)cancel;
  }
  // A top-level document about to replace the shown one (its response has
  // arrived); `source` as above, `byLauncher` when the launcher asked for
  // it. Setting `cancel` keeps the shown document.
  virtual void IFromExplorer2_OnBeforeTopLevelDocument(CExplorer2* browser, const std::string& url,
                                                       const std::string& source, bool byLauncher,
                                                       bool& cancel) {
    (void)browser;
    (void)url;
    (void)source;
    (void)byLauncher;
    (void)cancel;
  }
  // The process that ran the page has ended (crashed, killed, or over its
  // memory limit): the view shows nothing until a page is loaded again.
  virtual void IFromExplorer2_OnPageProcessEnded(CExplorer2* browser,
                                                 platform::PageProcessEnd reason) {
    (void)browser;
    (void)reason;
  }
};
