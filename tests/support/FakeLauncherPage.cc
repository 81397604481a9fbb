#include "support/FakeLauncherPage.h"

#include "support/ControllerTestAccess.h"

void FakeLauncherPage::Load(const std::string& cookie) {
  ControllerTestAccess::LauncherUrl(m_dlg) = kUrl;
  ControllerTestAccess::CommandPage(m_dlg) = kCommandPage;
  ControllerTestAccess::JsHandler(m_dlg) = kHandler;
  ControllerTestAccess::HearBrowser(m_dlg);
  platform::HeadlessBrowser& browser = m_window.m_browser;
  browser.RaiseDocumentComplete(std::string("http://") + kUrl, true, cookie);
  CExplorer2& explorer = ControllerTestAccess::Explorer(m_dlg);
  ControllerTestAccess::WebPage(m_dlg).AttachDocument(&explorer, explorer.GetDocument());
}

bool FakeLauncherPage::Command(const std::string& query) {
  return m_window.m_browser.RaiseBeforeNavigate("http://127.0.0.1:8780/vantexor/cmd.aspx?" + query);
}

std::vector<PageEvent> FakeLauncherPage::Events() const {
  std::vector<PageEvent> events;
  for (const auto& call : m_window.m_browser.m_calls) {
    if (call.function != kHandler) continue;
    events.push_back({call.args[0], call.args[1], call.args[2], call.args[3]});
  }
  return events;
}
