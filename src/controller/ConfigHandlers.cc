// The configuration document and the background image.

#include "base/Trace.h"
#include "controller/CVantexorDlg.h"
#include "platform/files.h"
#include "platform/image.h"

void CVantexorDlg::OnHttpXmlConfig(CHttpWorkData& item) {
  Trace("CVantexorDlg::OnHttpXmlConfig");
  if (item.m_nResult < 0) {
    PostStartupStep(201);
    return;
  }
  Trace("CVantexorDlg::OnHttpXmlConfig 1");
  if (!ReadConfig(item.m_response)) PostStartupStep(202);
}

// The controller's settings to the reader's record (store false) or back.
void CVantexorDlg::ExchangeConfig(LauncherConfig& config, bool store) {
  auto pair = [store](auto& member, auto& field) {
    if (store)
      member = field;
    else
      field = member;
  };
  pair(m_strUpdateUrl, config.updateUrl);
  pair(m_strSessionServer, config.sessionServer);
  pair(m_nSessionPort, config.sessionPort);
  pair(m_strBgUrl, config.bgUrl);
  pair(m_clrTransparent, config.transparentColor);
  pair(m_strLauncherUrl, config.launcherUrl);
  pair(m_rcBrowser, config.browser);
  pair(m_rcMinimize, config.minimize);
  pair(m_rcClose, config.close);
  pair(m_strGameInfoUrl, config.gameInfoUrl);
  pair(m_strCmdPage, config.appCommandUrl);
  pair(m_strJsHandler, config.jsEventHandler);
}

bool CVantexorDlg::ReadConfig(const ByteBuffer& body) {
  // The reader overwrites what it reads, in order; values after a missing
  // one keep what the controller had.
  LauncherConfig config;
  ExchangeConfig(config, false);
  bool complete = ReadLauncherConfig(body.data(), body.size(), config);
  ExchangeConfig(config, true);
  if (!complete) return false;

  CheckForUpdate(config.md5);
  m_nState = LauncherState::kLoadingPage;
  m_nStartupRetry = 0;
  PostStartupStep(300);
  PostStartupStep(400);
  return true;
}

void CVantexorDlg::RequestBackgroundImage() {
  std::string folder = platform::TempFolder();
  std::string file =
      folder.size() <= kMaxTempFolder ? platform::CreateTempFile("rgn") : std::string();
  if (file.empty()) {
    // Without a file to fetch into this try has failed like a failed download.
    PostStartupStep(301);
    return;
  }
  RequestHttp(WorkKind::kBackground, 0, m_strBgUrl, nullptr, &file, m_strCookie);
}

void CVantexorDlg::OnHttpImgBg(CHttpWorkData& item) {
  Trace("CVantexorDlg::OnHttpImgBg");
  if (item.m_nResult < 0) {
    // The next try gets a new file; this one holds nothing of use.
    if (!item.m_strPath.empty()) platform::RemoveFile(item.m_strPath);
    PostStartupStep(301);
    return;
  }
  Trace("CVantexorDlg::OnHttpImgBg1");
  // A picture that cannot be decoded (not an image, no size, too large) is
  // no more use than one that never came: the stage failed.
  platform::Picture picture;
  if (!platform::DecodeImageFile(item.m_strPath, picture)) {
    Trace("CVantexorDlg::OnHttpImgBg err: the image cannot be decoded");
    platform::RemoveFile(item.m_strPath);
    PostStartupStep(301);
    return;
  }
  m_strBgFile = item.m_strPath;
  m_picBackground = std::move(picture);
  m_bImageReady = 1;
  // Otherwise the page's document-complete applies it once the page is there.
  if (m_bPageReady != 0) ApplyBackgroundImage();
}

void CVantexorDlg::ApplyBackgroundImage() {
  if (SkinSetup(m_strBgFile)) return;
  // The file went bad after it arrived: fetched again like a failed image.
  platform::RemoveFile(m_strBgFile);
  m_strBgFile.clear();
  m_bImageReady = 0;
  PostStartupStep(301);
}
