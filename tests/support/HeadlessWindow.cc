/*
 * Stands in for a real window and browser by keeping their state in plain members. Calls from the
 * controller are recorded there, the Raise methods pass browser events to the sink if one is set,
 * and the dialogs answer at once from queues the test fills.
 */
#include "support/HeadlessWindow.h"

namespace platform {

void HeadlessBrowser::Navigate(const std::string& url) {
  m_url = url;
  m_loading = true;
  m_navigations.push_back(url);
}

bool HeadlessBrowser::CallScriptFunction(const std::string& name,
                                         const std::array<std::string, 4>& args, ScriptDone done) {
  if (!m_hasDocument) return false;
  bool defined = std::find(m_undefinedFunctions.begin(), m_undefinedFunctions.end(), name) ==
                 m_undefinedFunctions.end();
  if (defined) m_calls.push_back({name, args});
  // Runs before this call returns. An undefined name still returns true; only `done` learns that
  // nothing was called.
  if (done) done(defined ? ScriptOutcome::kCalled : ScriptOutcome::kNoFunction, "");
  return true;
}

bool HeadlessBrowser::RaiseBeforeNavigate(const std::string& url, bool topLevel,
                                          std::optional<std::string> source) {
  bool cancel = false;
  if (m_sink != nullptr) m_sink->OnBeforeNavigate(url, source.value_or(m_url), cancel);
  // The sink decides first: a cancelled navigation, or one in an inner frame, leaves the address
  // and loading state alone.
  if (!cancel && topLevel) {
    m_url = url;
    m_loading = true;
  }
  return cancel;
}

void HeadlessBrowser::RaiseDocumentComplete(const std::string& url, bool topLevel,
                                            const std::string& cookie,
                                            const std::string& requestedUrl) {
  if (topLevel) {
    m_url = url;
    m_requestedUrl = requestedUrl.empty() ? url : requestedUrl;
    m_hasDocument = true;
    m_loading = false;
    m_cookie = cookie;
    // Counted up before use, so the first document is 1 and 0 can mean none. Frames count
    // separately, from 0x40000001.
    ++m_document;
  }
  // An inner frame reports a document of its own.
  uintptr_t document = topLevel ? m_document : ++m_frameDocument;
  if (m_sink != nullptr) m_sink->OnDocumentComplete(url, document, topLevel, cookie);
}

void HeadlessBrowser::RaisePageProcessEnded(PageProcessEnd reason) {
  // m_document keeps its count, so the next top-level document gets a new number.
  m_hasDocument = false;
  m_loading = false;
  m_cookie.clear();
  if (m_sink != nullptr) m_sink->OnPageProcessEnded(reason);
}

void HeadlessWindow::Move(int32_t x, int32_t y) {
  int32_t w = m_frame.Width();
  int32_t h = m_frame.Height();
  m_frame = {x, y, x + w, y + h};
}

void HeadlessWindow::Resize(int32_t width, int32_t height) {
  m_frame.right = m_frame.left + width;
  m_frame.bottom = m_frame.top + height;
}

void HeadlessWindow::ShowMessage(const std::string& text) {
  if (m_dialogsCancelled) return;
  m_messages.push_back(text);
}

bool HeadlessWindow::AskYesNo(const std::string& text) {
  if (m_dialogsCancelled) return false;
  m_questions.push_back(text);
  if (m_yesNoAnswers.empty()) return false;
  bool answer = m_yesNoAnswers.front();
  m_yesNoAnswers.pop_front();
  return answer;
}

bool HeadlessWindow::ChooseFolder(const std::string& title, const std::string& initial,
                                  std::string& chosen) {
  if (m_dialogsCancelled) return false;
  m_folderInitials.push_back(initial);
  m_folderTitles.push_back(title);
  if (m_folderAnswers.empty()) return false;
  chosen = m_folderAnswers.front();
  m_folderAnswers.pop_front();
  // An empty queued answer counts as cancelled, though `chosen` has been overwritten by then.
  return !chosen.empty();
}

}  // namespace platform
