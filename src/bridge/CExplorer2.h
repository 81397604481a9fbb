#pragma once
// The browser view with its events routed to one IFromExplorer2 target:
// every before-navigate with its cancel flag, and the document-complete of
// top-level documents only. Events are dropped while no target is set.
// User-interface thread only.

#include "bridge/CExplorer1.h"
#include "bridge/IFromExplorer2.h"

class CExplorer2 : public CExplorer1, private platform::IBrowserEvents {
 public:
  explicit CExplorer2(platform::IBrowserView& view);
  ~CExplorer2() override;

  void SetEventTarget(IFromExplorer2* target) { m_pEventTarget = target; }

 private:
  void OnBeforeNavigate(const std::string& url, const std::string& source, bool& cancel) override;
  void OnDocumentComplete(const std::string& url, uintptr_t document, bool topLevel,
                          const std::string& cookie) override;
  void OnScriptMessage(const std::string& message) override;

  IFromExplorer2* m_pEventTarget = nullptr;
};
