#pragma once
// The one door tests have into the controller's private members. Add an
// accessor here when a test needs one; every controller test shares it.

#include <memory>
#include <string>

#include "controller/CVantexorDlg.h"
#include "support/HeadlessWindow.h"

struct ControllerTestAccess {
  // A controller on a new headless window of type `Window`, which it owns;
  // `window` is left pointing at that window.
  template <class Window = platform::HeadlessWindow>
  static std::unique_ptr<CVantexorDlg> NewHeadless(Window*& window) {
    auto owned = std::make_unique<Window>();
    window = owned.get();
    return std::make_unique<CVantexorDlg>(std::move(owned));
  }
  // Page events go to the script function `handler` of a page in `browser`.
  static void ListenOnPage(CVantexorDlg& dlg, platform::HeadlessBrowser& browser,
                           const std::string& handler) {
    dlg.m_strJsHandler = handler;
    AttachDocument(dlg, browser);
  }

  // The controller hears the browser's navigations and documents, as the
  // initialisation makes it.
  static void HearBrowser(CVantexorDlg& dlg) { dlg.m_ctrlWeb.SetEventTarget(&dlg); }
  // Gives the headless browser a top-level document and points the
  // page-script caller at it, so that page events reach `browser.m_calls`.
  static void AttachDocument(CVantexorDlg& dlg, platform::HeadlessBrowser& browser) {
    browser.RaiseDocumentComplete("http://127.0.0.1/page.html", true, "");
    dlg.m_clWebPage.AttachDocument(&dlg.m_ctrlWeb, dlg.m_ctrlWeb.GetDocument());
  }

  static LauncherState& State(CVantexorDlg& dlg) { return dlg.m_nState; }
  // As "SHOWSCRIPTERROR" makes the initialisation do.
  static void ShowScriptErrors(CVantexorDlg& dlg, bool show) { dlg.ApplyScriptErrorSetting(show); }
  static platform::Rect& CloseRect(CVantexorDlg& dlg) { return dlg.m_rcClose; }
  static platform::Rect& MinimizeRect(CVantexorDlg& dlg) { return dlg.m_rcMinimize; }
  static std::string& JsHandler(CVantexorDlg& dlg) { return dlg.m_strJsHandler; }
  static std::string& CommandPage(CVantexorDlg& dlg) { return dlg.m_strCmdPage; }
  static std::string& DownloadFolder(CVantexorDlg& dlg) { return dlg.m_strDownloadFolder; }
  static std::string& Mid(CVantexorDlg& dlg) { return dlg.m_strMid; }
  static std::string& Sid(CVantexorDlg& dlg) { return dlg.m_strSid; }
  static std::string& Gid(CVantexorDlg& dlg) { return dlg.m_strGid; }
  static std::string& DownloadId(CVantexorDlg& dlg) { return dlg.m_strDownloadId; }
  static uint32_t& ErrReportInFlight(CVantexorDlg& dlg) { return dlg.m_bErrReportInFlight; }
  static uint32_t& StartTime(CVantexorDlg& dlg) { return dlg.m_dwStartTime; }
  // Timer 1 as a download starts it.
  static void StartProgressTimer(CVantexorDlg& dlg, uint32_t ms) {
    dlg.m_nTimerId = dlg.m_msgTarget.SetTimer(kTimerId, ms);
  }

  // The server documents and their handlers.
  static void OnHttpXmlConfig(CVantexorDlg& dlg, CHttpWorkData& item) { dlg.OnHttpXmlConfig(item); }
  static void OnHttpImgBg(CVantexorDlg& dlg, CHttpWorkData& item) { dlg.OnHttpImgBg(item); }
  static void OnHttpXmlGameInfo(CVantexorDlg& dlg, CHttpWorkData& item, uint16_t freshStart) {
    dlg.OnHttpXmlGameInfo(item, freshStart);
  }
  static void RequestBackgroundImage(CVantexorDlg& dlg) { dlg.RequestBackgroundImage(); }
  static std::function<void(intptr_t)>& StepPosted(CVantexorDlg& dlg) { return dlg.m_fnStepPosted; }
  static uint32_t& SelfUpdate(CVantexorDlg& dlg) { return dlg.m_nSelfUpdate; }
  static uint32_t& StartupRetry(CVantexorDlg& dlg) { return dlg.m_nStartupRetry; }
  static uint32_t& PageReady(CVantexorDlg& dlg) { return dlg.m_bPageReady; }
  static uint32_t& ImageReady(CVantexorDlg& dlg) { return dlg.m_bImageReady; }
  // When the page's process ended lately, in tick counts.
  static std::vector<uint32_t>& PageProcessEnds(CVantexorDlg& dlg) { return dlg.m_pageProcessEnds; }
  static std::string& BgFile(CVantexorDlg& dlg) { return dlg.m_strBgFile; }
  static std::string& BgUrl(CVantexorDlg& dlg) { return dlg.m_strBgUrl; }
  static const std::string& UpdateUrl(CVantexorDlg& dlg) { return dlg.m_strUpdateUrl; }
  static const std::string& UpdateMd5(CVantexorDlg& dlg) { return dlg.m_strUpdateMd5; }
  static std::string& GameInfoUrl(CVantexorDlg& dlg) { return dlg.m_strGameInfoUrl; }
  static uint32_t Transparent(CVantexorDlg& dlg) { return dlg.m_clrTransparent; }
  static platform::Rect& BrowserRect(CVantexorDlg& dlg) { return dlg.m_rcBrowser; }
  static CHttpWork& Http1(CVantexorDlg& dlg) { return dlg.m_clHttp1; }
  static CHttpWork& Http2(CVantexorDlg& dlg) { return dlg.m_clHttp2; }
  static bool CloseReportDone(CVantexorDlg& dlg) { return dlg.m_bCloseReportDone.load() != 0; }
  static size_t PendingMessages(CVantexorDlg& dlg) { return dlg.m_msgTarget.PendingCount(); }
  static std::string& LauncherUrl(CVantexorDlg& dlg) { return dlg.m_strLauncherUrl; }
  static CExplorer2& Explorer(CVantexorDlg& dlg) { return dlg.m_ctrlWeb; }
  static CWebPage& WebPage(CVantexorDlg& dlg) { return dlg.m_clWebPage; }
  static VersionNumbers& Version(CVantexorDlg& dlg) { return dlg.m_version; }

  // The extraction job.
  static std::string& ExtractId(CVantexorDlg& dlg) { return dlg.m_strExtractId; }
  static CExtrZip& ExtractJob(CVantexorDlg& dlg) { return dlg.m_extrZip; }

  // Downloads and the session link.
  static std::string& SessionServer(CVantexorDlg& dlg) { return dlg.m_strSessionServer; }
  static int32_t& SessionPort(CVantexorDlg& dlg) { return dlg.m_nSessionPort; }
  static CUserSocket& UserSocket(CVantexorDlg& dlg) { return dlg.m_clUserSocket; }
  static CMultiFileDownloader& Downloader(CVantexorDlg& dlg) { return dlg.m_clMultiDownloader; }
  static void StartHttpThreads(CVantexorDlg& dlg) {
    dlg.m_clHttp1.Start(&dlg);
    dlg.m_clHttp2.Start(&dlg);
  }

  // The launcher update.
  static void SetUpdate(CVantexorDlg& dlg, const std::string& url, const std::string& md5) {
    dlg.m_strUpdateUrl = url;
    dlg.m_strUpdateMd5 = md5;
  }
  static const std::string& Relaunch(CVantexorDlg& dlg) { return dlg.m_strRelaunch; }
};
