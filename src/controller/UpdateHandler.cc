// The downloaded launcher update.

#include "controller/CVantexorDlg.h"

void CVantexorDlg::OnHttpVersionApp(CHttpWorkData&) {}
