// The configuration document and the background image.

#include "controller/CVantexorDlg.h"

void CVantexorDlg::OnHttpXmlConfig(CHttpWorkData&) {}

void CVantexorDlg::OnHttpImgBg(CHttpWorkData&) {}
