// The start-up sequence: the posted steps with their retry rule, and the
// documents completing in the browser (start page, launcher page).

#include "controller/StartupSequence.h"

#include "base/Settings.h"
#include "base/Text.h"
#include "base/Trace.h"
#include "bridge/CCommandUrl.h"
#include "bridge/CExplorer2.h"
#include "bridge/CWebPage.h"
#include "bridge/PortalHost.h"
#include "controller/StartupCookie.h"
#include "controller/StartupTiming.h"
#include "http/CHttpWorkData.h"
#include "http/HttpUrl.h"
#include "platform/files.h"
#include "platform/window.h"

StartupSequence::StartupSequence(platform::IWindow& window, CWebPage& page, PageEvents& events,
                                 Requests& requests, LauncherLoop& loop, UpdateSession& updates,
                                 StartupHost& host, LauncherStatus& status)
    : m_window(window),
      m_page(page),
      m_events(events),
      m_requests(requests),
      m_loop(loop),
      m_updates(updates),
      m_host(host),
      m_status(status) {}

void StartupSequence::Begin() {
  PostStep(100);
  m_status.state = LauncherState::kStartPage;
  ApplyStartupPicture();
}

void StartupSequence::PostStep(intptr_t code) {
  if (onStepPosted) onStepPosted(code);
  m_loop.PostTask([this, code] { OnStep(code); });
}

void StartupSequence::OnStep(intptr_t code) {
  if (code % 100 != 0) {
    uint32_t& retries = (code >= 400 && code <= 499) ? m_nPageRetry : m_nStartupRetry;
    if (++retries >= kStartupTriesPerStage) {
      m_host.FatalStartupError(static_cast<uint32_t>(code));
      return;
    }
    // The pause runs on a timer, not in a sleep: the window is painted and
    // moved meanwhile. Retries wait one after the other, as they always have.
    uint32_t pauseMs = kStartupRetryPauseMs;
    if (code >= 400 && code <= 499) pauseMs += kLauncherPageExtraPauseMs;
    m_retries.push_back({code, pauseMs});
    if (m_retries.size() == 1) m_loop.SetTimer(kRetryTimerId, pauseMs);
    return;
  }
  RunStage(code);
}

void StartupSequence::OnRetryTimer() {
  m_loop.KillTimer(kRetryTimerId);
  if (m_retries.empty()) return;
  const intptr_t code = m_retries.front().code;
  m_retries.pop_front();
  if (!m_retries.empty()) m_loop.SetTimer(kRetryTimerId, m_retries.front().pauseMs);
  RunStage(code);
}

void StartupSequence::StopRetries() {
  m_loop.KillTimer(kRetryTimerId);
  m_retries.clear();
}

void StartupSequence::RunStage(intptr_t code) {
  if (code >= 100 && code <= 199) {
    NavigateStartPage();
  } else if (code >= 200 && code <= 299) {
    RequestConfiguration();
  } else if (code >= 300 && code <= 399) {
    RequestBackgroundImage();
  } else if (code >= 400 && code <= 499) {
    NavigateLauncherPage();
  }
}

void StartupSequence::NavigateStartPage() {
  // The server may be written with "https://" (or "http://").
  std::string url = WithWebScheme(GetAppServer() + "/vantexor/start.aspx");
  Trace("m_ctrlWeb.Navigate(%s, NULL, NULL, NULL, NULL);", url.c_str());
  m_window.Browser().Navigate(url);
}

void StartupSequence::RequestConfiguration() {
  const VersionNumbers& v = m_status.version;
  std::string url =
      GetAppServer() + Format("/vantexor/config.aspx?cd=%d,%d,%d,%d", v[0], v[1], v[2], v[3]);
  m_requests.RequestHttp(WorkKind::kConfig, 0, url);
}

void StartupSequence::NavigateLauncherPage() {
  Trace("m_ctrlWeb.Navigate(%s, NULL, NULL, NULL, NULL)", m_status.config.launcherUrl.c_str());
  // The address is kept with everything up to its first "://" removed,
  // but "https://"; the browser needs "http://" back for the others, also
  // when a "://" follows in the query.
  std::string url = HasHttpsScheme(m_status.config.launcherUrl)
                        ? m_status.config.launcherUrl
                        : "http://" + m_status.config.launcherUrl;
  m_window.Browser().Navigate(url);
}

void StartupSequence::OnDocumentComplete(CExplorer2* browser, uintptr_t document,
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
    PostStep(401);
    return;
  }

  if (cookie.empty()) {
    if (m_status.state == LauncherState::kStartPage) {
      PostStep(101);
    } else if (PageStageOpen()) {
      PostStep(401);
    }
    return;
  }

  CCommandUrl parsed;
  bool parsedOk = parsed.Parse(u);
  bool startPage = parsedOk && EqualsNoCase(parsed.GetPageName(), "start.aspx");
  // The launcher page as its server redirected it: its address is not the
  // configured one (nor, maybe, one the parser takes), the request's was.
  if (!startPage && !EqualsNoCase(u, m_status.config.launcherUrl) &&
      (EqualsNoCase(url, m_strRedirectedPageUrl) ||
       EqualsNoCase(WithoutHttpScheme(browser->GetRequestedURL()), m_status.config.launcherUrl))) {
    if (IsPortalDocument(url, m_status.config.launcherUrl, GetAppServer())) {
      Trace("CVantexorDlg::IFromExplorer2_OnDocumentComplete launcher page redirected");
      m_strRedirectedPageUrl = url;
      OnLauncherPageComplete(browser, document);
    } else if (PageStageOpen()) {
      // Sent away from the portal: it will never be the launcher page.
      Trace("CVantexorDlg::IFromExplorer2_OnDocumentComplete launcher page redirected away");
      PostStep(401);
    }
    return;
  }
  if (!parsedOk) return;
  if (!startPage) {
    if (EqualsNoCase(u, m_status.config.launcherUrl)) OnLauncherPageComplete(browser, document);
    return;
  }

  // The start page. The session identifier is a secret: traced masked.
  Trace("cookie");
  Trace("%s", MaskCookieSecrets(cookie).c_str());
  StartupCookie ids = SplitStartupCookie(cookie);
  if (ids.hasMid && ids.hasSid) {
    m_status.mid = ids.mid;
    m_status.sid = ids.sid;
    m_status.state = LauncherState::kConfiguration;
    m_nStartupRetry = 0;
    PostStep(200);
  } else {
    PostStep(102);
  }
}

bool StartupSequence::IsLauncherPageDocument(CExplorer2* browser, const std::string& url) const {
  return EqualsNoCase(WithoutHttpScheme(url), m_status.config.launcherUrl) ||
         EqualsNoCase(url, m_strRedirectedPageUrl) ||
         EqualsNoCase(WithoutHttpScheme(browser->GetRequestedURL()), m_status.config.launcherUrl);
}

void StartupSequence::OnLauncherPageComplete(CExplorer2* browser, uintptr_t document) {
  m_page.AttachDocument(browser, document);
  m_bPageReady = 1;
  if (m_bPageReloading) {
    m_bPageReloading = false;
    Trace("CVantexorDlg::OnLauncherPageComplete loaded again");
    // A new page knows nothing yet: it starts as at the start-up, and a
    // running download's next progress tick tells it the rest.
    if (m_status.state >= LauncherState::kReady) m_events.SendPageEvent("0", "", "init", "");
  }
  // Only the start-up shapes the window: a page that loads itself again
  // later would otherwise kill timer 1, which then carries a running
  // download's progress, for an image that is long gone.
  if (m_bImageReady && m_status.state == LauncherState::kLoadingPage) ApplyBackgroundImage();
}
