// The page commands downloadStart, downloadStop, getStatus and getUserFile.

#include "controller/CVantexorDlg.h"

void CVantexorDlg::RegisterDownloadCommands() {}
