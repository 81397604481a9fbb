// The page commands getFolder and changeFolder.

#include "controller/CVantexorDlg.h"

void CVantexorDlg::RegisterFolderCommands() {}
