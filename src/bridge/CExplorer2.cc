/*
 * Sits between the platform view and one target: the constructor makes this object the view's
 * event sink, the destructor takes it away, and the handlers in between pass events on with this
 * object as first argument. The cancel flags travel by reference, so the target's answer lands
 * directly in the caller's variable. Script and network messages end in the trace.
 */
#include "bridge/CExplorer2.h"

#include "base/Trace.h"

CExplorer2::CExplorer2(platform::IBrowserView& view) : CExplorer1(view) {
  view.SetEventSink(this);
}

CExplorer2::~CExplorer2() {
  // The view is referenced, not owned, and may go on raising events, so it must forget this sink
  // before the object is gone.
  View().SetEventSink(nullptr);
}

void CExplorer2::OnBeforeNavigate(const std::string& url, const std::string& source, bool& cancel) {
  // Without a target the flag stays as the caller set it.
  if (m_pEventTarget == nullptr) return;
  m_pEventTarget->IFromExplorer2_OnBeforeNavigate2(this, url, source, cancel);
}

void CExplorer2::OnBeforeRedirect(const std::string& url, bool& cancel) {
  if (m_pEventTarget == nullptr) return;
  m_pEventTarget->IFromExplorer2_OnBeforeRedirect(this, url, cancel);
}

void CExplorer2::OnBeforeTopLevelDocument(const std::string& url, const std::string& source,
                                          bool byLauncher, bool& cancel) {
  if (m_pEventTarget == nullptr) return;
  m_pEventTarget->IFromExplorer2_OnBeforeTopLevelDocument(this, url, source, byLauncher, cancel);
}

void CExplorer2::OnDocumentComplete(const std::string& url, uintptr_t document, bool topLevel,
                                    const std::string&) {
  // Only a top-level document that has completely loaded counts; a frame
  // finishing, before or after its page, never reaches the target.
  if (!topLevel || GetReadyState() != 4 || m_pEventTarget == nullptr) return;
  m_pEventTarget->IFromExplorer2_OnDocumentComplete(this, document, url);
}

void CExplorer2::OnScriptMessage(const std::string& message) {
  Trace("CExplorer2 script %s", message.c_str());
}

void CExplorer2::OnNetworkMessage(const std::string& message) {
  Trace("CExplorer2 network %s", message.c_str());
}

void CExplorer2::OnPageProcessEnded(platform::PageProcessEnd reason) {
  Trace("CExplorer2 web process %s", platform::PageProcessEndText(reason));
  if (m_pEventTarget != nullptr) m_pEventTarget->IFromExplorer2_OnPageProcessEnded(this, reason);
}

void CExplorer2::OnScriptError(const std::string& message, const std::string& source, int line) {
  Trace("CExplorer2 script error: %s (%s:%d)", message.c_str(), source.c_str(), line);
  // Tested first because calling an empty std::function throws; SetScriptErrorHandler(nullptr)
  // leaves it empty.
  if (m_fnScriptError) m_fnScriptError(message, source, line);
}
