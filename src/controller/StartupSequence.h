#pragma once
// The start-up sequence: the posted steps with their retry rule (start page,
// configuration, background image, launcher page), the documents completing
// in the browser, the skinned window, and the launcher page loaded again
// after its process ended. Owns the stages' state; user-interface thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "controller/ControllerFaces.h"
#include "controller/LauncherStatus.h"
#include "controller/SkinBitmap.h"
#include "platform/browser.h"
#include "platform/picture.h"

class CExplorer2;
class CHttpWorkData;
class CWebPage;
class UpdateSession;
namespace platform {
class IWindow;
}

class StartupSequence {
 public:
  StartupSequence(platform::IWindow& window, CWebPage& page, PageEvents& events, Requests& requests,
                  LauncherLoop& loop, UpdateSession& updates, StartupHost& host,
                  LauncherStatus& status);

  // Step 100 posted and the built-in picture shown.
  void Begin();
  // Every step goes through the loop.
  void PostStep(intptr_t code);
  void OnStep(intptr_t code);
  // Timer kRetryTimerId: the pause of the retry at the front has passed.
  void OnRetryTimer();
  // The close: retries still waiting are dropped.
  void StopRetries();
  static constexpr uint32_t kRetryTimerId = 3;

  // The browser's top-level documents and the end of the page's process.
  void OnDocumentComplete(CExplorer2* browser, uintptr_t document, const std::string& url);
  void OnPageProcessEnded(platform::PageProcessEnd reason);

  // Kinds 210 and 211.
  void OnConfigAnswer(CHttpWorkData& item);
  void OnBackgroundAnswer(CHttpWorkData& item);
  // Start-up steps 300 and 301: the background image into a new "rgn" file.
  void RequestBackgroundImage();
  // Shapes, places and paints the window from the background image, tells
  // the page "init" and makes the launcher ready. False when the image
  // cannot be loaded.
  bool SkinSetup(const std::string& imagePath);

  // `url` is the launcher page (as configured, or where its server sent it).
  bool IsLauncherPageDocument(CExplorer2* browser, const std::string& url) const;

  // Tests: sees every step code posted.
  std::function<void(intptr_t code)> onStepPosted;
  uint32_t& StartupRetry() { return m_nStartupRetry; }
  uint32_t& PageReady() { return m_bPageReady; }
  uint32_t& ImageReady() { return m_bImageReady; }
  // When the page's process ended lately, in tick counts.
  std::vector<uint32_t>& PageProcessEnds() { return m_pageProcessEnds; }
  std::string& BackgroundFile() { return m_strBgFile; }

 private:
  // The stage of a step: start page, configuration, image or launcher page.
  void RunStage(intptr_t code);
  void NavigateStartPage();
  void RequestConfiguration();
  void NavigateLauncherPage();
  // The launcher page has loaded: scripts are called on it, and the window
  // is shaped once the image is there too.
  void OnLauncherPageComplete(CExplorer2* browser, uintptr_t document);
  // The launcher page stage takes failures: during the start-up until the
  // page is there, and while the page is loaded again after its process
  // ended.
  bool PageStageOpen() const {
    return (m_status.state == LauncherState::kLoadingPage && !m_bPageReady) || m_bPageReloading;
  }
  // The configuration reader: the document over the launcher's settings,
  // then the update check and the next start-up steps. False when a
  // required value is missing (the values before it stay stored).
  bool ReadConfig(const std::vector<uint8_t>& body);
  // SkinSetup with the arrived image, once the page is there too; an image
  // it cannot use counts as a failed image download.
  void ApplyBackgroundImage();
  void ApplyStartupPicture();

  platform::IWindow& m_window;
  CWebPage& m_page;
  PageEvents& m_events;
  Requests& m_requests;
  LauncherLoop& m_loop;
  UpdateSession& m_updates;
  StartupHost& m_host;
  LauncherStatus& m_status;

  struct Retry {
    intptr_t code;
    uint32_t pauseMs;
  };
  std::deque<Retry> m_retries;  // waiting out their pauses, in order
  uint32_t m_nStartupRetry = 0;
  uint32_t m_nPageRetry = 0;
  uint32_t m_bPageReady = 0;
  // The page is being loaded again after its process ended.
  bool m_bPageReloading = false;
  std::vector<uint32_t> m_pageProcessEnds;  // tick counts, the last minute's
  // Where the launcher page's server sent it, once it has: the page loading
  // itself again later comes from there.
  std::string m_strRedirectedPageUrl;
  uint32_t m_bImageReady = 0;
  std::string m_strBgFile;
  platform::Picture m_picBackground;  // m_strBgFile as decoded when it arrived
  SkinBitmap m_bmpSkin;               // paints and shapes the window
};
