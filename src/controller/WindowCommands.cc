// The page commands appClose, appMinimize, appActive, appFlash and getVersion.
// None of the window commands answers the page.

#include "base/Text.h"
#include "controller/CVantexorDlg.h"

void CVantexorDlg::RegisterWindowCommands() {
  m_commands.Register("appClose", [this](const auto&) { PostClose(); });
  m_commands.Register("appMinimize",
                      [this](const auto&) { PostTask([this] { m_window->Minimize(); }); });
  m_commands.Register("appActive", [this](const auto&) { BringToFront(); });
  m_commands.Register("appFlash", [this](const auto&) { m_window->Flash(); });
  m_commands.Register("getVersion", [this](const CommandArgs& args) {
    SendPageEvent("0", args.Id(), "getVersion",
                  Format("{ver:\"%d,%d,%d,%d\"}", m_status.version[0], m_status.version[1],
                         m_status.version[2], m_status.version[3]));
  });
}

void CVantexorDlg::BringToFront() {
  if (m_window->IsMinimized()) {
    PostTask([this] { m_window->Restore(); });
  } else {
    m_window->Activate();
  }
}
