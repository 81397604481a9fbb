// The end of the page's process: a crash, a kill, or the page memory limit.
// The launcher page is loaded again at once; a download or an extraction
// under way is not touched, and the new page hears its next progress.

#include <algorithm>

#include "base/Trace.h"
#include "controller/StartupSequence.h"
#include "platform/clock.h"
#include "reporting/ReportCodes.h"

namespace {

// The third end of the page's process within a minute fails the page stage:
// a page that takes its process down every time must not be loaded for good.
constexpr size_t kPageProcessEndsAllowed = 2;
constexpr uint32_t kPageProcessEndWindowMs = 60000;

}  // namespace

void StartupSequence::OnPageProcessEnded(platform::PageProcessEnd reason) {
  Trace("CVantexorDlg::IFromExplorer2_OnPageProcessEnded %s, state %d",
        platform::PageProcessEndText(reason), static_cast<int>(m_status.state));
  if (m_status.ended) return;
  // During the start-up the stage whose page was showing has failed a try.
  if (m_status.state == LauncherState::kStartPage) {
    PostStep(101);
    return;
  }
  if (m_status.state == LauncherState::kConfiguration)
    return;  // the launcher page comes next anyway
  if (m_status.state == LauncherState::kLoadingPage && !m_bPageReady) {
    PostStep(401);
    return;
  }

  uint32_t now = platform::TickCount();
  m_pageProcessEnds.erase(
      std::remove_if(m_pageProcessEnds.begin(), m_pageProcessEnds.end(),
                     [now](uint32_t at) { return now - at >= kPageProcessEndWindowMs; }),
      m_pageProcessEnds.end());
  if (m_pageProcessEnds.size() >= kPageProcessEndsAllowed) {
    Trace("CVantexorDlg::IFromExplorer2_OnPageProcessEnded %zu times within a minute",
          m_pageProcessEnds.size() + 1);
    m_pageProcessEnds.clear();
    m_host.FatalStartupError(kReportLauncherPageFailed);
    return;
  }
  m_pageProcessEnds.push_back(now);
  m_bPageReloading = true;
  NavigateLauncherPage();
}
