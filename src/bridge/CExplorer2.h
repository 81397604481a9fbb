#pragma once
// The browser view with its events routed to one IFromExplorer2 target:
// every before-navigate with its cancel flag, and the document-complete of
// top-level documents only. Events are dropped while no target is set.
// User-interface thread only.

#include <functional>
#include <string>

#include "bridge/CExplorer1.h"
#include "bridge/IFromExplorer2.h"

class CExplorer2 : public CExplorer1, private platform::IBrowserEvents {
 public:
  explicit CExplorer2(platform::IBrowserView& view);
  ~CExplorer2() override;

  void SetEventTarget(IFromExplorer2* target) { m_pEventTarget = target; }
  // Hears the page's script errors (only reported while not silent), after
  // they have been traced.
  using ScriptErrorHandler =
      std::function<void(const std::string& message, const std::string& source, int line)>;
  void SetScriptErrorHandler(ScriptErrorHandler handler) { m_fnScriptError = std::move(handler); }

 private:
  void OnBeforeNavigate(const std::string& url, const std::string& source, bool& cancel) override;
  void OnBeforeRedirect(const std::string& url, bool& cancel) override;
  void OnBeforeTopLevelDocument(const std::string& url, const std::string& source, bool byLauncher,
                                bool& cancel) override;
  void OnDocumentComplete(const std::string& url, uintptr_t document, bool topLevel,
                          const std::string& cookie) override;
  void OnScriptMessage(const std::string& message) override;
  void OnNetworkMessage(const std::string& message) override;
  void OnPageProcessEnded(platform::PageProcessEnd reason) override;
  void OnScriptError(const std::string& message, const std::string& source, int line) override;

  IFromExplorer2* m_pEventTarget = nullptr;
  ScriptErrorHandler m_fnScriptError;
};
