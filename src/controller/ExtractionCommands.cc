// The page commands appExtractFile.

#include "controller/CVantexorDlg.h"

void CVantexorDlg::RegisterExtractionCommands() {}
