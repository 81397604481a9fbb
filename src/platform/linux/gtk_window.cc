#include "platform/linux/gtk_window.h"

#include <cmath>
#include <cstdio>

#include "platform/linux/unattended.h"

namespace platform {

namespace {

// Until the start-up places it, the browser view lies beyond the start-up
// picture, so that the first pages load unseen.
constexpr Rect kInitialBrowserRect{380, 273, 470, 314};

int32_t Floor(double value) {
  return static_cast<int32_t>(std::floor(value));
}

// In a run without a person a message box notes its text on standard error
// and answers itself after the setting's milliseconds (OK, or Yes for a
// question). Returns the timeout's source id, 0 in a run with a person.
guint AutoConfirmDialog(GtkWidget* dialog, GtkButtonsType buttons, const std::string& text) {
  unsigned long ms = linux_detail::UnattendedDialogMs();
  if (ms == 0) return 0;
  std::fprintf(stderr, "message box: %s\n", text.c_str());
  std::fflush(stderr);
  g_object_set_data(
      G_OBJECT(dialog), "vantexor-answer",
      GINT_TO_POINTER(buttons == GTK_BUTTONS_YES_NO ? GTK_RESPONSE_YES : GTK_RESPONSE_OK));
  return g_timeout_add(
      static_cast<guint>(ms),
      [](gpointer d) -> gboolean {
        g_object_set_data(G_OBJECT(d), "vantexor-answered", d);
        gtk_dialog_response(GTK_DIALOG(d),
                            GPOINTER_TO_INT(g_object_get_data(G_OBJECT(d), "vantexor-answer")));
        return G_SOURCE_REMOVE;
      },
      dialog);
}

}  // namespace

bool InitWindowSystem(const std::string& appId) {
  static const bool opened = [&] {
    if (!appId.empty()) g_set_prgname(appId.c_str());
    if (gtk_init_check(nullptr, nullptr) == FALSE) return false;
    if (!appId.empty()) gdk_set_program_class(appId.c_str());
    return true;
  }();
  return opened;
}

std::unique_ptr<IWindow> CreateGtkWindow() {
  if (!InitWindowSystem()) return nullptr;
  return std::make_unique<GtkLauncherWindow>();
}

GtkLauncherWindow::GtkLauncherWindow() {
  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(m_window), FALSE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(m_window), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(m_window), GDK_WINDOW_TYPE_HINT_NORMAL);
  gtk_widget_set_app_paintable(m_window, TRUE);

  // A layout, unlike a fixed container, does not grow the window to hold a
  // child placed beyond its edges.
  m_layout = gtk_layout_new(nullptr, nullptr);
  gtk_widget_set_can_focus(m_layout, TRUE);
  gtk_widget_add_events(m_layout,
                        GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  gtk_container_add(GTK_CONTAINER(m_window), m_layout);
  m_browser = std::make_unique<WebKitBrowserView>(GTK_LAYOUT(m_layout), kInitialBrowserRect);

  g_signal_connect(m_layout, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(m_layout, "button-press-event", G_CALLBACK(OnButton), this);
  g_signal_connect(m_layout, "button-release-event", G_CALLBACK(OnButton), this);
  g_signal_connect(m_layout, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(m_window, "key-press-event", G_CALLBACK(OnKey), this);
  g_signal_connect(m_window, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(m_window, "window-state-event", G_CALLBACK(OnWindowState), this);
  g_signal_connect(m_window, "focus-in-event", G_CALLBACK(OnFocusIn), this);
  g_signal_connect(m_window, "configure-event", G_CALLBACK(OnConfigure), this);
  gtk_widget_show(m_layout);
  gtk_widget_grab_focus(m_layout);
}

GtkLauncherWindow::~GtkLauncherWindow() {
  ReleaseMouse();
  g_signal_handlers_disconnect_by_data(m_window, this);
  g_signal_handlers_disconnect_by_data(m_layout, this);
  m_browser.reset();
  gtk_widget_destroy(m_window);
  if (m_picture != nullptr) cairo_surface_destroy(m_picture);
}

void GtkLauncherWindow::SetTitle(const std::string& title) {
  gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
}

void GtkLauncherWindow::Show() {
  gtk_widget_show(m_window);
}

void GtkLauncherWindow::Hide() {
  ReleaseMouse();
  gtk_widget_hide(m_window);
  // Sent now: the caller may block the loop next (closing waits for its
  // report), and an unsent unmap leaves the window on the screen, frozen.
  gdk_display_flush(gtk_widget_get_display(m_window));
}

bool GtkLauncherWindow::IsVisible() const {
  return gtk_widget_get_visible(m_window) != FALSE;
}

void GtkLauncherWindow::Move(int32_t x, int32_t y) {
  gtk_window_move(GTK_WINDOW(m_window), x, y);
  int32_t width = m_frame.Width();
  int32_t height = m_frame.Height();
  m_frame = {x, y, x + width, y + height};
}

void GtkLauncherWindow::Resize(int32_t width, int32_t height) {
  // GTK knows no empty window; a 0 x 0 one is the smallest it has.
  gtk_window_resize(GTK_WINDOW(m_window), width > 0 ? width : 1, height > 0 ? height : 1);
  m_frame.right = m_frame.left + width;
  m_frame.bottom = m_frame.top + height;
}

void GtkLauncherWindow::SetShape(const std::vector<Rect>& rects) {
  // One call builds the region in one pass; a union per rectangle costs time
  // in the square of their number, and a noisy skin has a hundred thousand.
  std::vector<cairo_rectangle_int_t> areas;
  areas.reserve(rects.size());
  for (const Rect& rect : rects) {
    if (rect.Width() <= 0 || rect.Height() <= 0) continue;
    areas.push_back({rect.left, rect.top, rect.Width(), rect.Height()});
  }
  cairo_region_t* region =
      cairo_region_create_rectangles(areas.data(), static_cast<int>(areas.size()));
  gtk_widget_shape_combine_region(m_window, region);
  gtk_widget_input_shape_combine_region(m_window, region);
  cairo_region_destroy(region);
}

Rect GtkLauncherWindow::WorkArea() const {
  GdkDisplay* display = gtk_widget_get_display(m_window);
  GdkWindow* window = gtk_widget_get_window(m_window);
  GdkMonitor* monitor =
      window != nullptr ? gdk_display_get_monitor_at_window(display, window) : nullptr;
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return {};
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return {area.x, area.y, area.x + area.width, area.y + area.height};
}

void GtkLauncherWindow::SetPicture(const Picture& picture) {
  if (m_picture != nullptr) cairo_surface_destroy(m_picture);
  m_picture = nullptr;
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() < static_cast<size_t>(picture.width) * picture.height * 4) {
    return;
  }
  // The picture is a plain bitmap: its alpha byte is not used.
  m_picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.width, picture.height);
  cairo_surface_flush(m_picture);
  unsigned char* data = cairo_image_surface_get_data(m_picture);
  int stride = cairo_image_surface_get_stride(m_picture);
  const size_t row = static_cast<size_t>(picture.width) * 4;
  for (int32_t y = 0; y < picture.height; ++y) {
    const uint8_t* source = picture.pixels.data() + y * row;
    uint32_t* target = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int32_t x = 0; x < picture.width; ++x) {
      const uint8_t* p = source + x * 4;  // B, G, R, A
      target[x] = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
  }
  cairo_surface_mark_dirty(m_picture);
  Invalidate();
}

void GtkLauncherWindow::SetIcon(const std::vector<Picture>& sizes) {
  GList* icons = nullptr;
  for (const Picture& picture : sizes) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() < static_cast<size_t>(picture.width) * picture.height * 4) {
      continue;
    }
    GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, picture.width, picture.height);
    guchar* data = gdk_pixbuf_get_pixels(icon);
    int stride = gdk_pixbuf_get_rowstride(icon);
    for (int32_t y = 0; y < picture.height; ++y) {
      const uint8_t* source = picture.pixels.data() + static_cast<size_t>(y) * picture.width * 4;
      guchar* target = data + static_cast<size_t>(y) * stride;
      for (int32_t x = 0; x < picture.width; ++x, source += 4, target += 4) {
        target[0] = source[2];  // R, G, B, A from B, G, R, A
        target[1] = source[1];
        target[2] = source[0];
        target[3] = source[3];
      }
    }
    icons = g_list_append(icons, icon);
  }
  gtk_window_set_icon_list(GTK_WINDOW(m_window), icons);
  g_list_free_full(icons, g_object_unref);
}

void GtkLauncherWindow::Invalidate() {
  gtk_widget_queue_draw(m_window);
}

void GtkLauncherWindow::Minimize() {
  gtk_window_iconify(GTK_WINDOW(m_window));
}

void GtkLauncherWindow::Restore() {
  gtk_window_deiconify(GTK_WINDOW(m_window));
  gtk_window_present(GTK_WINDOW(m_window));
}

void GtkLauncherWindow::Activate() {
  gtk_window_present_with_time(GTK_WINDOW(m_window), gtk_get_current_event_time());
}

void GtkLauncherWindow::Flash() {
  // Like a flash that lasts until the window comes to the front: nothing
  // to do when it is there already.
  if (gtk_window_is_active(GTK_WINDOW(m_window))) return;
  m_flashing = true;
  gtk_window_set_urgency_hint(GTK_WINDOW(m_window), TRUE);
}

void GtkLauncherWindow::SetHandCursor() {
  GdkWindow* client = gtk_layout_get_bin_window(GTK_LAYOUT(m_layout));
  if (client == nullptr) return;
  GdkCursor* hand = gdk_cursor_new_from_name(gdk_window_get_display(client), "pointer");
  if (hand == nullptr) return;
  gdk_window_set_cursor(client, hand);
  g_object_unref(hand);
}

void GtkLauncherWindow::CaptureMouse() {
  GdkWindow* client = gtk_layout_get_bin_window(GTK_LAYOUT(m_layout));
  if (client == nullptr || m_grabbed) return;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(client));
  GdkEvent* event = gtk_get_current_event();
  // Not owner events: while captured, all pointer input is reported to the
  // client area, relative to it, wherever the pointer is.
  m_grabbed = gdk_seat_grab(seat, client, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, event,
                            nullptr, nullptr) == GDK_GRAB_SUCCESS;
  if (event != nullptr) gdk_event_free(event);
}

void GtkLauncherWindow::ReleaseMouse() {
  if (!m_grabbed) return;
  m_grabbed = false;
  gdk_seat_ungrab(gdk_display_get_default_seat(gtk_widget_get_display(m_window)));
}

void GtkLauncherWindow::SetSensitive(bool sensitive) {
  gtk_widget_set_sensitive(m_layout, sensitive);
}

int GtkLauncherWindow::RunMessageDialog(GtkMessageType type, GtkButtonsType buttons,
                                        const std::string& text) {
  if (m_dialogsCancelled) return GTK_RESPONSE_DELETE_EVENT;
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(m_window), GTK_DIALOG_MODAL, type, buttons,
                                             "%s", text.c_str());
  const char* title = gtk_window_get_title(GTK_WINDOW(m_window));
  gtk_window_set_title(GTK_WINDOW(dialog), title != nullptr ? title : "");
  guint autoConfirm = AutoConfirmDialog(dialog, buttons, text);
  m_openMessages.push_back(GTK_DIALOG(dialog));
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  m_openMessages.pop_back();
  if (autoConfirm != 0 && g_object_get_data(G_OBJECT(dialog), "vantexor-answered") == nullptr) {
    g_source_remove(autoConfirm);
  }
  gtk_widget_destroy(dialog);
  return response;
}

void GtkLauncherWindow::ShowMessage(const std::string& text) {
  RunMessageDialog(GTK_MESSAGE_INFO, GTK_BUTTONS_OK, text);
}

bool GtkLauncherWindow::AskYesNo(const std::string& text) {
  return RunMessageDialog(GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, text) == GTK_RESPONSE_YES;
}

bool GtkLauncherWindow::ChooseFolder(const std::string& title, const std::string& initial,
                                     std::string& chosen) {
  if (m_dialogsCancelled) return false;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), GTK_WINDOW(m_window), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(chooser), TRUE);
  if (!initial.empty())
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), initial.c_str());
  m_openChoosers.push_back(GTK_NATIVE_DIALOG(chooser));
  bool accepted = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT;
  m_openChoosers.pop_back();
  if (accepted) {
    char* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    accepted = folder != nullptr;
    if (folder != nullptr) chosen = folder;
    g_free(folder);
  }
  g_object_unref(chooser);
  return accepted;
}

void GtkLauncherWindow::CancelDialogs() {
  m_dialogsCancelled = true;
  // Each run returns once the handler closing the window has returned to
  // its loop. Hiding ends a chooser's run unanswered, so as cancelled.
  for (GtkDialog* dialog : m_openMessages) {
    gtk_dialog_response(dialog, GTK_RESPONSE_DELETE_EVENT);
    gtk_widget_hide(GTK_WIDGET(dialog));
  }
  for (GtkNativeDialog* chooser : m_openChoosers) gtk_native_dialog_hide(chooser);
}

bool GtkLauncherWindow::IsClientEvent(GdkWindow* window) const {
  return window == gtk_layout_get_bin_window(GTK_LAYOUT(m_layout));
}

gboolean GtkLauncherWindow::OnDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* self = static_cast<GtkLauncherWindow*>(data);
  GdkWindow* client = gtk_layout_get_bin_window(GTK_LAYOUT(widget));
  if (self->m_picture != nullptr && gtk_cairo_should_draw_window(cr, client)) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, self->m_picture, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  return FALSE;  // the browser view draws itself on top
}

gboolean GtkLauncherWindow::OnButton(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkLauncherWindow*>(data);
  // Double-click events come on top of their two presses.
  if (!self->IsClientEvent(event->window) || event->button != 1 || self->m_sink == nullptr ||
      (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE)) {
    return FALSE;
  }
  if (event->type == GDK_BUTTON_PRESS) {
    self->m_sink->OnLButtonDown(Floor(event->x), Floor(event->y));
  } else {
    self->m_sink->OnLButtonUp(Floor(event->x), Floor(event->y));
  }
  return TRUE;
}

gboolean GtkLauncherWindow::OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<GtkLauncherWindow*>(data);
  if (!self->IsClientEvent(event->window)) return FALSE;
  // The arrow comes back wherever the sink does not ask for the hand.
  gdk_window_set_cursor(event->window, nullptr);
  if (self->m_sink != nullptr) self->m_sink->OnMouseMove(Floor(event->x), Floor(event->y));
  return TRUE;
}

gboolean GtkLauncherWindow::OnKey(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<GtkLauncherWindow*>(data);
  // Keys typed into the page belong to the page.
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(widget));
  if (focus == self->m_browser->Widget() || self->m_sink == nullptr) return FALSE;
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      self->m_sink->OnKeyEnter();
      return TRUE;
    case GDK_KEY_Escape:
      self->m_sink->OnKeyEscape();
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean GtkLauncherWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkLauncherWindow*>(data);
  if (self->m_sink != nullptr) self->m_sink->OnCloseRequest();
  return TRUE;  // the controller closes the window itself
}

gboolean GtkLauncherWindow::OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<GtkLauncherWindow*>(data)->m_minimized =
      (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

gboolean GtkLauncherWindow::OnFocusIn(GtkWidget* widget, GdkEventFocus*, gpointer data) {
  auto* self = static_cast<GtkLauncherWindow*>(data);
  if (self->m_flashing) {
    self->m_flashing = false;
    gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
  }
  return FALSE;
}

gboolean GtkLauncherWindow::OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<GtkLauncherWindow*>(data);
  // Where the window system really put the window; the pointer positions
  // of a drag are relative to it.
  gint x = event->x;
  gint y = event->y;
  gtk_window_get_position(GTK_WINDOW(gtk_widget_get_toplevel(self->m_layout)), &x, &y);
  self->m_frame = {x, y, x + event->width, y + event->height};
  return FALSE;
}

}  // namespace platform
