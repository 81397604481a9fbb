// The start-up sequence: the posted steps and the documents completing in the browser.

#include "controller/CVantexorDlg.h"

void CVantexorDlg::OnStartupStep(intptr_t) {}
