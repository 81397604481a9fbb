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
  // The process that ran the page has ended (crashed, killed, or over its
  // memory limit): the view shows nothing until a page is loaded again.
  virtual void IFromExplorer2_OnPageProcessEnded(CExplorer2* browser,
                                                 platform::PageProcessEnd reason) {
    (void)browser;
    (void)reason;
  }
};
