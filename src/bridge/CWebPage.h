#pragma once
// The page-script caller: every page event is one call of a named global
// function of the attached document with four texts. Failures are silent
// for the callers; the error text keeps the last one. The call runs in the
// page after CallScriptFunction has returned, so a failure seen there (no
// such function, an error raised) reaches the error text later, on the
// user-interface thread. User-interface thread only.

#include <cstdint>
#include <memory>
#include <string>

class CExplorer1;

class CWebPage {
 public:
  CWebPage();
  virtual ~CWebPage();
  CWebPage(const CWebPage&) = delete;
  CWebPage& operator=(const CWebPage&) = delete;

  // Makes `document` of `browser` the target of script calls; it must be
  // the document the browser shows.
  bool AttachDocument(CExplorer1* browser, uintptr_t document);
  // True while the attached document is still the one shown: only then
  // has it a script object to call into.
  bool GetScriptDispatch();
  bool CallScriptFunction(const std::string& name, const std::string& p1, const std::string& p2,
                          const std::string& p3, const std::string& p4);

  const std::string& GetErrorText() const { return *m_pErrorText; }

 private:
  void SetError(const std::string& message) { *m_pErrorText = "JSCall Error:\n" + message; }

  CExplorer1* m_pBrowser = nullptr;
  uintptr_t m_document = 0;
  // Shared with calls still running in the page, which may end after us.
  std::shared_ptr<std::string> m_pErrorText;
};
