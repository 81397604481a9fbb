// The configuration document and the background image.

#include "base/Trace.h"
#include "controller/StartupSequence.h"
#include "controller/UpdateSession.h"
#include "http/CHttpWorkData.h"
#include "platform/files.h"
#include "platform/image.h"

void StartupSequence::OnConfigAnswer(CHttpWorkData& item) {
  Trace("CVantexorDlg::OnHttpXmlConfig");
  if (item.m_nResult < 0) {
    PostStep(201);
    return;
  }
  Trace("CVantexorDlg::OnHttpXmlConfig 1");
  if (!ReadConfig(item.m_response)) PostStep(202);
}

bool StartupSequence::ReadConfig(const std::vector<uint8_t>& body) {
  // The reader overwrites what it reads, in order; values after a missing
  // one keep what the launcher had. The digest is this document's alone.
  LauncherConfig& config = m_status.config;
  config.md5.clear();
  if (!ReadLauncherConfig(body.data(), body.size(), config)) return false;

  m_updates.CheckForUpdate(config.md5);
  m_status.state = LauncherState::kLoadingPage;
  m_nStartupRetry = 0;
  PostStep(300);
  PostStep(400);
  return true;
}

void StartupSequence::RequestBackgroundImage() {
  std::string folder = platform::TempFolder();
  std::string file =
      folder.size() <= kMaxTempFolder ? platform::CreateTempFile("rgn") : std::string();
  if (file.empty()) {
    // Without a file to fetch into this try has failed like a failed download.
    PostStep(301);
    return;
  }
  m_requests.RequestHttp(WorkKind::kBackground, 0, m_status.config.bgUrl, nullptr, &file);
}

void StartupSequence::OnBackgroundAnswer(CHttpWorkData& item) {
  Trace("CVantexorDlg::OnHttpImgBg");
  if (item.m_nResult < 0) {
    // The next try gets a new file; this one holds nothing of use.
    if (!item.m_strPath.empty()) platform::RemoveFile(item.m_strPath);
    PostStep(301);
    return;
  }
  Trace("CVantexorDlg::OnHttpImgBg1");
  // A picture that cannot be decoded (not an image, no size, too large) is
  // no more use than one that never came: the stage failed.
  platform::Picture picture;
  if (!platform::DecodeImageFile(item.m_strPath, picture)) {
    Trace("CVantexorDlg::OnHttpImgBg err: the image cannot be decoded");
    platform::RemoveFile(item.m_strPath);
    PostStep(301);
    return;
  }
  m_strBgFile = item.m_strPath;
  m_picBackground = std::move(picture);
  m_bImageReady = 1;
  // Otherwise the page's document-complete applies it once the page is there.
  if (m_bPageReady) ApplyBackgroundImage();
}

void StartupSequence::ApplyBackgroundImage() {
  if (SkinSetup(m_strBgFile)) return;
  // The file went bad after it arrived: fetched again like a failed image.
  platform::RemoveFile(m_strBgFile);
  m_strBgFile.clear();
  m_bImageReady = 0;
  PostStep(301);
}
