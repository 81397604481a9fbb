// The page commands the registry, program launch, shortcut, start menu and open-address commands.

#include "controller/CVantexorDlg.h"

void CVantexorDlg::RegisterSystemCommands() {}
