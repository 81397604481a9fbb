// The page commands getFolder and changeFolder.

#include "controller/CVantexorDlg.h"

#include "base/Text.h"
#include "controller/GameTools.h"
#include "system/DownloadFolder.h"

void CVantexorDlg::RegisterFolderCommands() {
  m_commands.Register("getFolder", [this](const CommandArgs& args) {
    CheckDownloadFolder(m_status.downloadFolder);
    SendPageEvent("0", args.Id(), "getFolder",
                  Format("{path:\"%s\"}", EventDataString(m_status.downloadFolder).c_str()));
  });
  m_commands.Register("changeFolder", [this](const CommandArgs& args) {
    // Only when ready: during start-up, a download, or a verify or removal
    // of a game, the files stay put.
    if (m_status.state == LauncherState::kReady && !m_status.folderBusy && !m_gameTools->Busy()) {
      m_status.folderBusy = true;
      ChangeDownloadFolder(*m_window, m_status.downloadFolder);
      m_status.folderBusy = false;
      if (m_status.ended) return;  // closed while the chooser was open: no page to answer
    }
    SendPageEvent("0", args.Id(), "changeFolder",
                  Format("{path:\"%s\"}", EventDataString(m_status.downloadFolder).c_str()));
  });
}
