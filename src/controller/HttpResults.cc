// Requests to the two HTTP work threads and the hand-over of their finished items.

#include "controller/CVantexorDlg.h"

void CVantexorDlg::RequestHttp(uint16_t, uint16_t, const std::string&, const std::string*,
                               const std::string*, const std::string&) {}

void CVantexorDlg::OnHttp1Done() {}

void CVantexorDlg::OnHttp2Done() {}
