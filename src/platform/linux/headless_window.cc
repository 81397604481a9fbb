#include "platform/headless_window.h"

namespace platform {

void HeadlessBrowser::Navigate(const std::string& url) {
  m_url = url;
  m_navigations.push_back(url);
}

bool HeadlessBrowser::CallScriptFunction(const std::string& name,
                                         const std::array<std::string, 4>& args) {
  if (!m_hasDocument) return false;
  m_calls.push_back({name, args});
  return true;
}

bool HeadlessBrowser::RaiseBeforeNavigate(const std::string& url, bool topLevel) {
  bool cancel = false;
  if (m_sink != nullptr) m_sink->OnBeforeNavigate(url, topLevel, cancel);
  if (!cancel && topLevel) m_url = url;
  return cancel;
}

void HeadlessBrowser::RaiseDocumentComplete(const std::string& url, bool topLevel,
                                            const std::string& cookie) {
  if (topLevel) {
    m_url = url;
    m_hasDocument = true;
    ++m_document;
  }
  if (m_sink != nullptr) m_sink->OnDocumentComplete(url, m_document, topLevel, cookie);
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

void HeadlessWindow::ShowMessage(const std::string& text) { m_messages.push_back(text); }

bool HeadlessWindow::AskYesNo(const std::string& text) {
  m_questions.push_back(text);
  if (m_yesNoAnswers.empty()) return false;
  bool answer = m_yesNoAnswers.front();
  m_yesNoAnswers.pop_front();
  return answer;
}

bool HeadlessWindow::ChooseFolder(const std::string&, const std::string& initial,
                                  std::string& chosen) {
  m_folderInitials.push_back(initial);
  if (m_folderAnswers.empty()) return false;
  chosen = m_folderAnswers.front();
  m_folderAnswers.pop_front();
  return !chosen.empty();
}

std::unique_ptr<IWindow> CreateHeadlessWindow() { return std::make_unique<HeadlessWindow>(); }

}  // namespace platform
