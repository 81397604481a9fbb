// Page events of a running extraction.

#include "controller/CVantexorDlg.h"

void CVantexorDlg::OnExtractProgress() {}

void CVantexorDlg::OnExtractState(intptr_t) {}
