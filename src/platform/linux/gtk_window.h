#pragma once
// The launcher window on GTK 3: an undecorated top-level window with a
// task-bar entry whose client area is a GtkLayout painted from the skin
// picture and holding the browser view. The shape is applied as both the
// visible and the input shape; mouse input over the client area (not over
// the browser view) goes to the window's event sink in client
// coordinates. Modal dialogs run nested loops. User-interface thread only.

#include <gtk/gtk.h>

#include <memory>

#include "platform/linux/webkit_browser.h"
#include "platform/window.h"

namespace platform {

class GtkLauncherWindow : public IWindow {
 public:
  GtkLauncherWindow();
  ~GtkLauncherWindow() override;
  GtkLauncherWindow(const GtkLauncherWindow&) = delete;
  GtkLauncherWindow& operator=(const GtkLauncherWindow&) = delete;

  void SetEventSink(IWindowEvents* sink) override { m_sink = sink; }
  void SetTitle(const std::string& title) override;
  void Show() override;
  void Hide() override;
  bool IsVisible() const override;
  void Move(int32_t x, int32_t y) override;
  void Resize(int32_t width, int32_t height) override;
  Rect Frame() const override { return m_frame; }
  void SetShape(const std::vector<Rect>& rects) override;
  Rect WorkArea() const override;
  void SetPicture(const Picture& picture) override;
  void SetIcon(const std::vector<Picture>& sizes) override;
  void Invalidate() override;
  void Minimize() override;
  void Restore() override;
  bool IsMinimized() const override { return m_minimized; }
  void Activate() override;
  void Flash() override;
  void SetHandCursor() override;
  void CaptureMouse() override;
  void ReleaseMouse() override;
  void SetSensitive(bool sensitive) override;
  void ShowMessage(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  bool ChooseFolder(const std::string& title, const std::string& initial,
                    std::string& chosen) override;
  void CancelDialogs() override;
  IBrowserView& Browser() override { return *m_browser; }

 private:
  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean OnConfigure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
  bool IsClientEvent(GdkWindow* window) const;
  int RunMessageDialog(GtkMessageType type, GtkButtonsType buttons, const std::string& text);

  GtkWidget* m_window;
  GtkWidget* m_layout;
  std::unique_ptr<WebKitBrowserView> m_browser;
  IWindowEvents* m_sink = nullptr;
  cairo_surface_t* m_picture = nullptr;
  Rect m_frame;
  bool m_minimized = false;
  bool m_flashing = false;
  bool m_grabbed = false;
  // The dialogs whose nested loops run now, innermost last.
  std::vector<GtkDialog*> m_openMessages;
  std::vector<GtkNativeDialog*> m_openChoosers;
  bool m_dialogsCancelled = false;
};

}  // namespace platform
