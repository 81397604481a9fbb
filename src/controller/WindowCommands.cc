// The page commands appClose, appMinimize, appActive, appFlash and getVersion.

#include "controller/CVantexorDlg.h"

void CVantexorDlg::RegisterWindowCommands() {}
