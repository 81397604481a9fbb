/*
 * Plays the launcher page against a controller: Load sets the configuration and raises a finished
 * document, Command raises a navigation, and Events turns the script calls the browser recorded
 * into page events.
 */
#include "support/FakeLauncherPage.h"

#include "support/HeadlessController.h"

void FakeLauncherPage::Load(const std::string& cookie) {
  m_dlg.Shared().config.launcherUrl = kUrl;
  m_dlg.Shared().config.appCommandUrl = kCommandPage;
  m_dlg.Shared().config.jsEventHandler = kHandler;
  // Set before the document is raised, so that the controller hears of its completion.
  m_dlg.View().SetEventTarget(&m_dlg);
  platform::HeadlessBrowser& browser = m_window.m_browser;
  browser.RaiseDocumentComplete(std::string("http://") + kUrl, true, cookie);
  CExplorer2& explorer = m_dlg.View();
  m_dlg.Page().AttachDocument(&explorer, explorer.GetDocument());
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
