#pragma once
// The launcher page as controller tests see it, over the headless browser:
// it loads the page (the configuration's page, command page and handler
// names set as the configuration would), gives commands by navigating to
// command URLs, and lists the page events the handler received.

#include <string>
#include <vector>

#include "controller/CVantexorDlg.h"
#include "support/HeadlessWindow.h"

struct PageEvent {
  std::string result;
  std::string id;
  std::string name;
  std::string data;
  bool operator==(const PageEvent&) const = default;
};

class FakeLauncherPage {
 public:
  static constexpr const char* kUrl = "127.0.0.1:8780/vantexor/launcher.aspx";
  static constexpr const char* kCommandPage = "cmd.aspx";
  static constexpr const char* kHandler = "OnVantexorEvent";

  FakeLauncherPage(CVantexorDlg& dlg, platform::HeadlessWindow& window)
      : m_dlg(dlg), m_window(window) {}

  // Shows the launcher page as the top-level document and points the
  // page-script caller at it; the launcher hears the browser's events
  // from then on, as after its initialisation.
  void Load(const std::string& cookie = "MID=m; SID=s");
  // Navigates the page to http://<page host>/vantexor/cmd.aspx?<query>;
  // true when the launcher cancelled the navigation (a handler ran).
  bool Command(const std::string& query);
  // The events the page's handler received, in order.
  std::vector<PageEvent> Events() const;
  void ClearEvents() { m_window.m_browser.m_calls.clear(); }

 private:
  CVantexorDlg& m_dlg;
  platform::HeadlessWindow& m_window;
};
