// The page commands downloadStart, downloadStop, getStatus and getUserFile.

#include "controller/CVantexorDlg.h"

void CVantexorDlg::RegisterDownloadCommands() {}

void CVantexorDlg::EndDownload(uint32_t, const std::string&, const std::string&, uint32_t) {}

bool CVantexorDlg::MultiFileDownloaderIdle() const {
  return true;
}

bool CVantexorDlg::StartMultiFileDownloader(CGameInfo&, uint16_t) {
  return false;
}
