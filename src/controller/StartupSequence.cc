// The start-up sequence: the posted steps and the documents completing in the browser.

#include "controller/CVantexorDlg.h"

void CVantexorDlg::OnStartupStep(intptr_t) {}

void CVantexorDlg::IFromExplorer2_OnDocumentComplete(CExplorer2*, uintptr_t, const std::string&) {}
