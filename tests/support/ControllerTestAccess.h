#pragma once
// The one door tests have into the controller's private members. Add an
// accessor here when a test needs one; every controller test shares it.

#include "controller/CVantexorDlg.h"

struct ControllerTestAccess {
  static uint32_t& State(CVantexorDlg& dlg) { return dlg.m_nState; }
  static platform::Rect& CloseRect(CVantexorDlg& dlg) { return dlg.m_rcClose; }
  static platform::Rect& MinimizeRect(CVantexorDlg& dlg) { return dlg.m_rcMinimize; }
  static std::string& JsHandler(CVantexorDlg& dlg) { return dlg.m_strJsHandler; }
  static std::string& CommandPage(CVantexorDlg& dlg) { return dlg.m_strCmdPage; }
  static std::string& DownloadFolder(CVantexorDlg& dlg) { return dlg.m_strDownloadFolder; }
  static std::string& Mid(CVantexorDlg& dlg) { return dlg.m_strMid; }
  static std::string& Sid(CVantexorDlg& dlg) { return dlg.m_strSid; }
  static std::string& Gid(CVantexorDlg& dlg) { return dlg.m_strGid; }
  static uint32_t& ErrReportInFlight(CVantexorDlg& dlg) { return dlg.m_bErrReportInFlight; }
  static CHttpWork& Http1(CVantexorDlg& dlg) { return dlg.m_clHttp1; }
  static CHttpWork& Http2(CVantexorDlg& dlg) { return dlg.m_clHttp2; }
};
