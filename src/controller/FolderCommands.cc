// The page commands getFolder and changeFolder.

#include "controller/CVantexorDlg.h"

#include "base/Text.h"
#include "system/DownloadFolder.h"

void CVantexorDlg::RegisterFolderCommands() {
  m_commands.Register("getFolder", [this](const CommandArgs& args) {
    CheckDownloadFolder(m_strDownloadFolder);
    SendPageEvent("0", args.Id(), "getFolder",
                  Format("{path:\"%s\"}", EventDataString(m_strDownloadFolder).c_str()));
  });
  m_commands.Register("changeFolder", [this](const CommandArgs& args) {
    // Only when ready: during start-up, a download, or a verify or removal
    // of a game, the files stay put.
    if (m_nState == LauncherState::kReady && !m_bFolderBusy && !GameToolBusy()) {
      m_bFolderBusy = true;
      ChangeDownloadFolder(*m_window, m_strDownloadFolder);
      m_bFolderBusy = false;
      if (m_bEnded) return;  // closed while the chooser was open: no page to answer
    }
    SendPageEvent("0", args.Id(), "changeFolder",
                  Format("{path:\"%s\"}", EventDataString(m_strDownloadFolder).c_str()));
  });
}
