#pragma once
// The headless window and browser, test doubles of the platform's window
// and browser view: they record every call so that tests can look at what
// the controller did, and let a test raise the window's input and the
// browser's events by hand. They run without a display.

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/window.h"

namespace platform {

class HeadlessBrowser : public IBrowserView {
 public:
  struct ScriptCall {
    std::string function;
    std::array<std::string, 4> args;
  };

  void SetEventSink(IBrowserEvents* sink) override { m_sink = sink; }
  void Navigate(const std::string& url) override;
  void SetSilent(bool silent) override { m_silent = silent; }
  void SetRect(const Rect& rect) override { m_rect = rect; }
  std::string CurrentUrl() const override { return m_url; }
  std::string RequestedUrl() const override { return m_requestedUrl; }
  uintptr_t CurrentDocument() const override { return m_hasDocument ? m_document : 0; }
  bool IsLoading() const override { return m_loading; }
  int DocumentStatus() const override { return m_status; }
  std::string DocumentCookie() const override { return m_cookie; }
  bool CallScriptFunction(const std::string& name, const std::array<std::string, 4>& args,
                          ScriptDone done = nullptr) override;

  // Test hooks. A navigation that is not cancelled starts loading and, for
  // the top level, becomes the current address; a top-level document
  // complete ends the load and shows a new document.
  // The navigation comes from the document shown, unless `source` names
  // another ("" for none).
  bool RaiseBeforeNavigate(const std::string& url, bool topLevel = true,
                           std::optional<std::string> source = std::nullopt);  // true: cancelled
  // `requestedUrl` is the address asked for when a server redirected the
  // request to `url`; empty when it did not.
  void RaiseDocumentComplete(const std::string& url, bool topLevel, const std::string& cookie,
                             const std::string& requestedUrl = "");
  // The page's process ends: no document is shown until the next one.
  void RaisePageProcessEnded(PageProcessEnd reason);
  void SetHasDocument(bool has) {
    m_hasDocument = has;
    if (has && m_document == 0) m_document = 1;
  }

  IBrowserEvents* m_sink = nullptr;
  bool m_silent = false;
  bool m_hasDocument = false;
  bool m_loading = false;
  Rect m_rect;
  std::string m_url;
  std::string m_requestedUrl;
  std::vector<std::string> m_navigations;
  std::vector<ScriptCall> m_calls;
  uintptr_t m_document = 0;
  uintptr_t m_frameDocument = 0x40000000;
  std::string m_cookie;
  int m_status = 0;  // DocumentStatus of the documents that complete
  // Script calls to these names end as kNoFunction (and are not recorded).
  std::vector<std::string> m_undefinedFunctions;
};

class HeadlessWindow : public IWindow {
 public:
  void SetEventSink(IWindowEvents* sink) override { m_sink = sink; }
  void SetTitle(const std::string& title) override { m_title = title; }
  void Show() override { m_visible = true; }
  void Hide() override { m_visible = false; }
  bool IsVisible() const override { return m_visible; }
  void Move(int32_t x, int32_t y) override;
  void Resize(int32_t width, int32_t height) override;
  Rect Frame() const override { return m_frame; }
  void SetShape(const std::vector<Rect>& rects) override { m_shape = rects; }
  Rect WorkArea() const override { return m_workArea; }
  void SetPicture(const Picture& picture) override { m_picture = picture; }
  void SetIcon(const std::vector<Picture>& sizes) override { m_icon = sizes; }
  void Invalidate() override { ++m_invalidations; }
  void Minimize() override { m_minimized = true; }
  void Restore() override { m_minimized = false; }
  bool IsMinimized() const override { return m_minimized; }
  void Activate() override { ++m_activations; }
  void Flash() override { ++m_flashes; }
  void SetHandCursor() override { ++m_handCursors; }
  void CaptureMouse() override { m_captured = true; }
  void ReleaseMouse() override { m_captured = false; }
  void SetSensitive(bool sensitive) override { m_sensitive = sensitive; }
  void ShowMessage(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  bool ChooseFolder(const std::string& title, const std::string& initial,
                    std::string& chosen) override;
  void CancelDialogs() override { m_dialogsCancelled = true; }
  IBrowserView& Browser() override { return m_browser; }

  IWindowEvents* m_sink = nullptr;
  HeadlessBrowser m_browser;
  std::string m_title;
  bool m_visible = false;
  bool m_minimized = false;
  bool m_captured = false;
  bool m_sensitive = true;
  int m_invalidations = 0;
  int m_activations = 0;
  int m_flashes = 0;
  int m_handCursors = 0;
  Rect m_frame;
  Rect m_workArea{0, 0, 1920, 1080};
  std::vector<Rect> m_shape;
  Picture m_picture;
  std::vector<Picture> m_icon;
  std::vector<std::string> m_messages;
  std::vector<std::string> m_questions;
  // Answers for the modal dialogs; empty means "No" and "cancelled".
  std::deque<bool> m_yesNoAnswers;
  std::deque<std::string> m_folderAnswers;
  // The folder each chooser preselected, and its title.
  std::vector<std::string> m_folderInitials;
  std::vector<std::string> m_folderTitles;
  // After CancelDialogs, dialogs answer as cancelled and are not recorded.
  bool m_dialogsCancelled = false;
};

}  // namespace platform
