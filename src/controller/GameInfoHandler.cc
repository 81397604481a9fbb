// The game information document of a download.

#include "controller/CVantexorDlg.h"

void CVantexorDlg::OnHttpXmlGameInfo(CHttpWorkData&, uint16_t) {}
