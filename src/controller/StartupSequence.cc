// The start-up sequence: the posted steps with their retry rule, and the
// documents completing in the browser (start page, launcher page).

#include "base/Settings.h"
#include "base/Text.h"
#include "base/Trace.h"
#include "bridge/CCommandUrl.h"
#include "bridge/PortalHost.h"
#include "controller/CVantexorDlg.h"
#include "controller/StartupCookie.h"
#include "controller/StartupTiming.h"
#include "http/HttpUrl.h"
#include "platform/clock.h"
#include "platform/files.h"

void CVantexorDlg::PostStartupStep(intptr_t code) {
  if (m_fnStepPosted) m_fnStepPosted(code);
  PostMessage(WM_VANTEXOR, UM_STARTUP_STEP, code);
}

void CVantexorDlg::OnStartupStep(intptr_t code) {
  if (code % 100 != 0) {
    uint32_t& retries = (code >= 400 && code <= 499) ? m_nPageRetry : m_nStartupRetry;
    if (++retries >= kStartupTriesPerStage) {
      FatalStartupError(static_cast<uint32_t>(code));
      return;
    }
    platform::SleepMs(kStartupRetryPauseMs);
  }
  if (code >= 100 && code <= 199) {
    NavigateStartPage();
  } else if (code >= 200 && code <= 299) {
    RequestConfiguration();
  } else if (code >= 300 && code <= 399) {
    RequestBackgroundImage();
  } else if (code >= 400 && code <= 499) {
    if (code % 100 != 0) platform::SleepMs(kLauncherPageExtraPauseMs);
    NavigateLauncherPage();
  }
}

void CVantexorDlg::NavigateStartPage() {
  // The server may be written with "https://" (or "http://").
  std::string url = WithWebScheme(GetAppServer() + "/vantexor/start.aspx");
  Trace("m_ctrlWeb.Navigate(%s, NULL, NULL, NULL, NULL);", url.c_str());
  m_window->Browser().Navigate(url);
}

void CVantexorDlg::RequestConfiguration() {
  std::string url = GetAppServer() + Format("/vantexor/config.aspx?cd=%d,%d,%d,%d", m_version[0],
                                            m_version[1], m_version[2], m_version[3]);
  RequestHttp(WorkKind::kConfig, 0, url, nullptr, nullptr, m_strCookie);
}

void CVantexorDlg::NavigateLauncherPage() {
  Trace("m_ctrlWeb.Navigate(%s, NULL, NULL, NULL, NULL)", m_strLauncherUrl.c_str());
  // The address is kept with everything up to its first "://" removed,
  // but "https://"; the browser needs "http://" back for the others, also
  // when a "://" follows in the query.
  std::string url =
      HasHttpsScheme(m_strLauncherUrl) ? m_strLauncherUrl : "http://" + m_strLauncherUrl;
  m_window->Browser().Navigate(url);
}

void CVantexorDlg::IFromExplorer2_OnDocumentComplete(CExplorer2* browser, uintptr_t document,
                                                     const std::string& url) {
  if (url.empty()) return;
  // Only the browser's own top-level document counts, not a frame's.
  if (browser == nullptr || document != browser->GetDocument()) return;
  Trace("CVantexorDlg::IFromExplorer2_OnDocumentComplete\n\t\t%s", url.c_str());
  std::string u = WithoutHttpScheme(url);
  std::string cookie = browser->GetCookie();

  // A launcher page that answers an HTTP error, or does not load at all,
  // is a failed try of its stage whatever cookie it shows.
  int status = browser->GetDocumentStatus();
  if (PageStageOpen() && (status >= 400 || status == platform::kDocumentLoadFailed) &&
      IsLauncherPageDocument(browser, url)) {
    if (status == platform::kDocumentLoadFailed) {
      Trace("CVantexorDlg::IFromExplorer2_OnDocumentComplete launcher page did not load");
    } else {
      Trace("CVantexorDlg::IFromExplorer2_OnDocumentComplete launcher page answered %d", status);
    }
    PostStartupStep(401);
    return;
  }

  if (cookie.empty()) {
    if (m_nState == LauncherState::kStartPage) {
      PostStartupStep(101);
    } else if (PageStageOpen()) {
      PostStartupStep(401);
    }
    return;
  }

  CCommandUrl parsed;
  bool parsedOk = parsed.Parse(u);
  bool startPage = parsedOk && EqualsNoCase(parsed.GetPageName(), "start.aspx");
  // The launcher page as its server redirected it: its address is not the
  // configured one (nor, maybe, one the parser takes), the request's was.
  if (!startPage && !EqualsNoCase(u, m_strLauncherUrl) &&
      (EqualsNoCase(url, m_strRedirectedPageUrl) ||
       EqualsNoCase(WithoutHttpScheme(browser->GetRequestedURL()), m_strLauncherUrl))) {
    if (IsPortalDocument(url, m_strLauncherUrl, GetAppServer())) {
      Trace("CVantexorDlg::IFromExplorer2_OnDocumentComplete launcher page redirected");
      m_strRedirectedPageUrl = url;
      OnLauncherPageComplete(browser, document);
    } else if (PageStageOpen()) {
      // Sent away from the portal: it will never be the launcher page.
      Trace("CVantexorDlg::IFromExplorer2_OnDocumentComplete launcher page redirected away");
      PostStartupStep(401);
    }
    return;
  }
  if (!parsedOk) return;
  if (!startPage) {
    if (EqualsNoCase(u, m_strLauncherUrl)) OnLauncherPageComplete(browser, document);
    return;
  }

  // The start page. The session identifier is a secret: traced masked.
  Trace("cookie");
  Trace("%s", MaskCookieSecrets(cookie).c_str());
  StartupCookie ids = SplitStartupCookie(cookie);
  if (ids.hasMid && ids.hasSid) {
    m_strMid = ids.mid;
    m_strSid = ids.sid;
    m_nState = LauncherState::kConfiguration;
    m_nStartupRetry = 0;
    PostStartupStep(200);
  } else {
    PostStartupStep(102);
  }
}

bool CVantexorDlg::IsLauncherPageDocument(CExplorer2* browser, const std::string& url) const {
  return EqualsNoCase(WithoutHttpScheme(url), m_strLauncherUrl) ||
         EqualsNoCase(url, m_strRedirectedPageUrl) ||
         EqualsNoCase(WithoutHttpScheme(browser->GetRequestedURL()), m_strLauncherUrl);
}

void CVantexorDlg::OnLauncherPageComplete(CExplorer2* browser, uintptr_t document) {
  m_clWebPage.AttachDocument(browser, document);
  m_bPageReady = 1;
  if (m_bPageReloading) {
    m_bPageReloading = false;
    Trace("CVantexorDlg::OnLauncherPageComplete loaded again");
    // A new page knows nothing yet: it starts as at the start-up, and a
    // running download's next progress tick tells it the rest.
    if (m_nState >= LauncherState::kReady) SendPageEvent("0", "", "init", "");
  }
  // Only the start-up shapes the window: a page that loads itself again
  // later would otherwise kill timer 1, which then carries a running
  // download's progress, for an image that is long gone.
  if (m_bImageReady != 0 && m_nState == LauncherState::kLoadingPage) ApplyBackgroundImage();
}
