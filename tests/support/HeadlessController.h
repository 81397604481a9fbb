#pragma once
// A controller on a headless window for the tests that drive its parts
// through the faces it exposes.

#include <memory>
#include <string>

#include "bridge/CExplorer2.h"
#include "bridge/CWebPage.h"
#include "controller/CVantexorDlg.h"
#include "support/HeadlessWindow.h"

// A controller on a new headless window of type `Window`, which it owns;
// `window` is left pointing at that window.
template <class Window = platform::HeadlessWindow>
std::unique_ptr<CVantexorDlg> NewHeadlessController(Window*& window) {
  auto owned = std::make_unique<Window>();
  window = owned.get();
  return std::make_unique<CVantexorDlg>(std::move(owned));
}

// Gives the headless browser a top-level document and points the
// page-script caller at it, so that page events reach `browser.m_calls`.
inline void AttachPageDocument(CVantexorDlg& dlg, platform::HeadlessBrowser& browser) {
  browser.RaiseDocumentComplete("http://127.0.0.1/page.html", true, "");
  dlg.Page().AttachDocument(&dlg.View(), dlg.View().GetDocument());
}

// Page events go to the script function `handler` of a page in `browser`.
inline void ListenOnPage(CVantexorDlg& dlg, platform::HeadlessBrowser& browser,
                         const std::string& handler) {
  dlg.Shared().config.jsEventHandler = handler;
  AttachPageDocument(dlg, browser);
}
