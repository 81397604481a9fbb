#pragma once
// The controller's handle on the browser view: navigation, the current
// document and its cookie, silent mode and placement. A thin wrapper over
// the platform view, used on the user-interface thread only.

#include <cstdint>
#include <string>

#include "platform/browser.h"

class CExplorer1 {
 public:
  explicit CExplorer1(platform::IBrowserView& view) : m_view(view) {}
  virtual ~CExplorer1() = default;
  CExplorer1(const CExplorer1&) = delete;
  CExplorer1& operator=(const CExplorer1&) = delete;

  void Navigate(const std::string& url) { m_view.Navigate(url); }
  // The top-level document now shown, 0 before the first.
  uintptr_t GetDocument() const { return m_view.CurrentDocument(); }
  std::string GetLocationURL() const { return m_view.CurrentUrl(); }
  // The address the current document was asked for, before any redirect.
  std::string GetRequestedURL() const { return m_view.RequestedUrl(); }
  // The document's cookie text as its script sees it.
  std::string GetCookie() const { return m_view.DocumentCookie(); }
  void SetSilent(bool silent) { m_view.SetSilent(silent); }
  // The HTTP status of the current document (0 none, kDocumentLoadFailed
  // when it did not load).
  int GetDocumentStatus() const { return m_view.DocumentStatus(); }
  // 4 (complete) when no top-level load runs, 1 (loading) otherwise.
  int32_t GetReadyState() const { return m_view.IsLoading() ? 1 : 4; }
  void MoveWindow(const platform::Rect& rect) { m_view.SetRect(rect); }

  platform::IBrowserView& View() { return m_view; }

 private:
  platform::IBrowserView& m_view;
};
