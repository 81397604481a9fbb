#pragma once
// The launcher's one window: frameless, shaped by a list of rectangles,
// painted from the skin picture, hosting the browser view. Its mouse and key
// input reaches the controller through IWindowEvents on the user-interface
// thread. It also owns the modal dialogs (message box, folder chooser).

#include <memory>
#include <string>
#include <vector>

#include "platform/browser.h"
#include "platform/geometry.h"
#include "platform/picture.h"

namespace platform {

class IWindowEvents {
 public:
  virtual ~IWindowEvents() = default;
  // Client coordinates of the window, outside the browser view.
  virtual void OnLButtonDown(int32_t x, int32_t y) = 0;
  virtual void OnLButtonUp(int32_t x, int32_t y) = 0;
  virtual void OnMouseMove(int32_t x, int32_t y) = 0;
  virtual void OnKeyEnter() = 0;      // the dialog's OK
  virtual void OnKeyEscape() = 0;     // the dialog's cancel
  virtual void OnCloseRequest() = 0;  // the window manager asked to close
};

class IWindow {
 public:
  virtual ~IWindow() = default;
  virtual void SetEventSink(IWindowEvents* sink) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual bool IsVisible() const = 0;
  virtual void Move(int32_t x, int32_t y) = 0;
  virtual void Resize(int32_t width, int32_t height) = 0;
  // Position and size in screen coordinates.
  virtual Rect Frame() const = 0;
  // The visible and clickable area; an empty list hides every pixel.
  virtual void SetShape(const std::vector<Rect>& rects) = 0;
  // Work area of the monitor the window is on (the primary one otherwise).
  virtual Rect WorkArea() const = 0;
  virtual void SetPicture(const Picture& picture) = 0;
  // The window's icon at one or more sizes; the window system shows the one
  // that fits. Unlike the painted picture's, the alpha byte is the opacity
  // (not premultiplied).
  virtual void SetIcon(const std::vector<Picture>& sizes) = 0;
  virtual void Invalidate() = 0;
  virtual void Minimize() = 0;
  virtual void Restore() = 0;
  virtual bool IsMinimized() const = 0;
  virtual void Activate() = 0;
  // Asks for the user's attention until the window gets the focus.
  virtual void Flash() = 0;
  virtual void SetHandCursor() = 0;
  virtual void CaptureMouse() = 0;
  virtual void ReleaseMouse() = 0;
  virtual void SetSensitive(bool sensitive) = 0;
  // Modal; returns when the user has confirmed.
  virtual void ShowMessage(const std::string& text) = 0;
  // Modal question with Yes and No; true for Yes.
  virtual bool AskYesNo(const std::string& text) = 0;
  // Modal folder chooser preselecting `initial`; false when cancelled.
  virtual bool ChooseFolder(const std::string& title, const std::string& initial,
                            std::string& chosen) = 0;
  // The window is closing for good: a dialog still open ends as cancelled
  // (a question as No) and later ones answer so without showing, so that the
  // code that opened one goes on and returns to the ending loop.
  virtual void CancelDialogs() = 0;
  virtual IBrowserView& Browser() = 0;
};

// Opens the display for the GTK window, once per process; false when no
// display can be opened. Call on the user-interface thread. `appId`, the
// desktop's name for the program, becomes the windows' class (X11) and
// application id (Wayland) so that the desktop ties them to the menu entry;
// only the first call's counts, and an empty one keeps the program's name.
bool InitWindowSystem(const std::string& appId = {});
// The launcher's real window on GTK with its WebKitGTK view, or null when
// no display can be opened.
std::unique_ptr<IWindow> CreateGtkWindow();

}  // namespace platform
