// The GTK launcher window on the display: placement, painting, the shape
// as the clickable area, mouse input in client coordinates outside the
// browser view, and capture. Input goes through the X server.

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/AppId.h"
#include "platform/uiloop.h"
#include "platform/window.h"
#include "support/LoopbackHttpServer.h"

// Last: Xlib's macros (None, Bool ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

constexpr int kLeft = 100;
constexpr int kTop = 120;

struct RecordingSink : platform::IWindowEvents {
  void OnLButtonDown(int32_t x, int32_t y) override {
    Add("down", x, y);
    if (captureOnDown) window->CaptureMouse();
  }
  void OnLButtonUp(int32_t x, int32_t y) override {
    Add("up", x, y);
    window->ReleaseMouse();
  }
  void OnMouseMove(int32_t x, int32_t y) override {
    lastMove = std::to_string(x) + "," + std::to_string(y);
  }
  void OnKeyEnter() override { events.push_back("enter"); }
  void OnKeyEscape() override { events.push_back("escape"); }
  void OnCloseRequest() override { events.push_back("close"); }
  void Add(const char* what, int32_t x, int32_t y) {
    events.push_back(std::string(what) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  platform::IWindow* window = nullptr;
  bool captureOnDown = false;
  std::vector<std::string> events;
  std::string lastMove;
};

class GtkWindowDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::InitWindowSystem(kAppId)) GTEST_SKIP() << "no display";
    m_x = XOpenDisplay(nullptr);
    ASSERT_NE(m_x, nullptr);
    m_window = platform::CreateGtkWindow();
    ASSERT_TRUE(m_window);
    m_sink.window = m_window.get();
    m_window->SetEventSink(&m_sink);
    m_window->Move(kLeft, kTop);
    m_window->Resize(300, 200);
    m_window->Browser().SetRect({200, 0, 300, 100});
    m_window->Show();
    Settle(300);
  }
  void TearDown() override {
    m_window.reset();
    if (m_x != nullptr) XCloseDisplay(m_x);
  }
  void Settle(uint32_t ms = 150) {
    platform::RunUiLoopUntil([] { return false; }, ms);
  }
  void MoveTo(int x, int y) {
    XTestFakeMotionEvent(m_x, -1, kLeft + x, kTop + y, CurrentTime);
    XFlush(m_x);
    Settle();
  }
  void Button(bool press, unsigned int button = 1) {
    XTestFakeButtonEvent(m_x, button, press ? True : False, CurrentTime);
    XFlush(m_x);
    Settle();
  }
  void Click(int x, int y) {
    MoveTo(x, y);
    Button(true);
    Button(false);
  }
  // The launcher's X window, as the top-level one under the pointer at
  // (x, y) of the client area.
  Window XWindowAt(int x, int y) {
    MoveTo(x, y);
    Window root, child;
    int rootX, rootY, atX, atY;
    unsigned int mask;
    XQueryPointer(m_x, DefaultRootWindow(m_x), &root, &child, &rootX, &rootY, &atX, &atY, &mask);
    return child;
  }
  unsigned long ScreenPixel(int x, int y) {
    XImage* image = XGetImage(m_x, DefaultRootWindow(m_x), x, y, 1, 1, AllPlanes, ZPixmap);
    unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  }

  Display* m_x = nullptr;
  std::unique_ptr<platform::IWindow> m_window;
  RecordingSink m_sink;
};

TEST_F(GtkWindowDisplay, PlacementAndWorkArea) {
  EXPECT_EQ(m_window->Frame(), (platform::Rect{kLeft, kTop, kLeft + 300, kTop + 200}));
  EXPECT_TRUE(m_window->IsVisible());
  platform::Rect work = m_window->WorkArea();
  EXPECT_GT(work.Width(), 300);
  EXPECT_GT(work.Height(), 200);

  Window child = XWindowAt(10, 10);
  ASSERT_NE(child, 0u);
  m_window->Hide();
  // Off the screen while the loop does not run: whoever hides may block it
  // next. The server takes a moment to get to the other connection's unmap.
  auto mapped = [&] {
    XWindowAttributes attributes{};
    XGetWindowAttributes(m_x, child, &attributes);
    return attributes.map_state != IsUnmapped;
  };
  for (int i = 0; i < 100 && mapped(); ++i) ::usleep(10000);
  EXPECT_FALSE(mapped());
  Settle();
  EXPECT_FALSE(m_window->IsVisible());
}

TEST_F(GtkWindowDisplay, PictureIsPaintedIntoTheClientArea) {
  platform::Picture picture;
  picture.width = 300;
  picture.height = 200;
  for (int i = 0; i < 300 * 200; ++i) {
    bool left = i % 300 < 150;
    uint8_t pixel[4] = {left ? uint8_t{0x00} : uint8_t{0xFF}, 0x00,
                        left ? uint8_t{0xFF} : uint8_t{0x00}, 0xFF};
    picture.pixels.insert(picture.pixels.end(), pixel, pixel + 4);  // B, G, R, A
  }
  m_window->SetPicture(picture);
  Settle(300);
  EXPECT_EQ(ScreenPixel(kLeft + 10, kTop + 150), 0xFF0000u);   // red half
  EXPECT_EQ(ScreenPixel(kLeft + 160, kTop + 150), 0x0000FFu);  // blue half
}

TEST_F(GtkWindowDisplay, ClicksInClientCoordinatesOnlyInsideTheShapeAndOutsideTheView) {
  Click(10, 20);
  EXPECT_EQ(m_sink.events, (std::vector<std::string>{"down 10,20", "up 10,20"}));
  MoveTo(30, 40);
  EXPECT_EQ(m_sink.lastMove, "30,40");

  m_sink.events.clear();
  Click(250, 50);  // the browser view has it
  EXPECT_TRUE(m_sink.events.empty());

  m_window->SetShape({{0, 0, 50, 50}, {0, 150, 300, 200}});
  Settle();
  Click(100, 100);  // cut out: the click goes to what lies below
  EXPECT_TRUE(m_sink.events.empty());
  Click(20, 160);
  EXPECT_EQ(m_sink.events, (std::vector<std::string>{"down 20,160", "up 20,160"}));
}

TEST_F(GtkWindowDisplay, ShapeGivenBeforeTheWindowIsShownApplies) {
  std::unique_ptr<platform::IWindow> second = platform::CreateGtkWindow();
  RecordingSink sink;
  sink.window = second.get();
  second->SetEventSink(&sink);
  second->Move(kLeft + 400, kTop);
  second->Resize(100, 100);
  second->SetShape({{0, 0, 50, 100}});
  second->Show();
  Settle(300);
  Click(400 + 75, 50);  // cut out
  Click(400 + 25, 50);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"down 25,50", "up 25,50"}));
}

TEST_F(GtkWindowDisplay, CapturedPointerReportsPositionsOutsideTheWindow) {
  m_sink.captureOnDown = true;
  MoveTo(10, 10);
  Button(true);
  MoveTo(400, 300);  // beyond the window's right and bottom edges
  EXPECT_EQ(m_sink.lastMove, "400,300");
  Button(false);
  EXPECT_EQ(m_sink.events, (std::vector<std::string>{"down 10,10", "up 400,300"}));
}

TEST_F(GtkWindowDisplay, EnterEscapeAndTheWindowManagersCloseRequest) {
  MoveTo(10, 10);  // no window manager: the keyboard follows the pointer
  for (KeySym key : {XK_Escape, XK_Return}) {
    XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, key), True, CurrentTime);
    XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, key), False, CurrentTime);
    XFlush(m_x);
    Settle();
  }
  // What a window manager sends when the user closes the window.
  Window child = XWindowAt(10, 10);
  ASSERT_NE(child, 0u);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = child;
  event.xclient.message_type = XInternAtom(m_x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(m_x, child, False, NoEventMask, &event);
  XFlush(m_x);
  Settle();
  EXPECT_EQ(m_sink.events, (std::vector<std::string>{"escape", "enter", "close"}));
  EXPECT_TRUE(m_window->IsVisible());  // the controller decides about closing
}

TEST_F(GtkWindowDisplay, FlashAsksForAttentionUntilTheWindowHasTheFocus) {
  MoveTo(500, 500);  // away from the window: it has no focus
  XSetInputFocus(m_x, PointerRoot, RevertToPointerRoot, CurrentTime);
  XFlush(m_x);
  Settle();
  Window child = XWindowAt(10, 10);
  MoveTo(500, 500);
  ASSERT_NE(child, 0u);
  auto urgent = [&] {
    XWMHints* hints = XGetWMHints(m_x, child);
    bool set = hints != nullptr && (hints->flags & XUrgencyHint) != 0;
    if (hints != nullptr) XFree(hints);
    return set;
  };
  EXPECT_FALSE(urgent());
  m_window->Flash();
  Settle();
  EXPECT_TRUE(urgent());
  MoveTo(10, 10);  // no window manager: the focus follows the pointer
  Settle(300);
  EXPECT_FALSE(urgent());
}

// The icon list reaches the window system as the window's icons, each as
// alpha, red, green and blue; a picture short of pixels is left out.
// The desktop ties the window to the menu entry by its class.
TEST_F(GtkWindowDisplay, WindowClassIsTheApplicationId) {
  Window child = XWindowAt(10, 10);
  ASSERT_NE(child, 0u);
  XClassHint hint{};
  ASSERT_NE(XGetClassHint(m_x, child, &hint), 0);
  EXPECT_STREQ(hint.res_name, kAppId);
  EXPECT_STREQ(hint.res_class, kAppId);
  XFree(hint.res_name);
  XFree(hint.res_class);
}

TEST_F(GtkWindowDisplay, IconListReachesTheWindowSystem) {
  std::vector<platform::Picture> sizes;
  for (int32_t size : {16, 32, 48, 64}) {
    platform::Picture picture{size, size, {}};
    for (int32_t i = 0; i < size * size; ++i) {
      uint8_t alpha = i == 0 ? 0x00 : 0x80;
      uint8_t pixel[4] = {0x10, 0x20, 0x30, alpha};  // B, G, R, A
      picture.pixels.insert(picture.pixels.end(), pixel, pixel + 4);
    }
    sizes.push_back(picture);
  }
  sizes.back().pixels.resize(10);
  m_window->SetIcon(sizes);
  Settle();
  Window child = XWindowAt(10, 10);
  ASSERT_NE(child, 0u);
  Atom type;
  int format;
  unsigned long count, left;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(m_x, child, XInternAtom(m_x, "_NET_WM_ICON", False), 0, 1 << 20,
                               False, AnyPropertyType, &type, &format, &count, &left, &data),
            Success);
  // Format 32 comes as longs: width, height, then the pixels, per icon.
  const long* values = reinterpret_cast<const long*>(data);
  std::vector<std::string> icons;
  for (unsigned long at = 0; at + 2 < count; at += 2 + values[at] * values[at + 1]) {
    char first[32];
    std::snprintf(first, sizeof first, "%ldx%ld %08lx %08lx", values[at], values[at + 1],
                  values[at + 2] & 0xFFFFFFFF, values[at + 3] & 0xFFFFFFFF);
    icons.push_back(first);
  }
  if (data != nullptr) XFree(data);
  EXPECT_EQ(icons, (std::vector<std::string>{"16x16 00302010 80302010", "32x32 00302010 80302010",
                                             "48x48 00302010 80302010"}));
}

TEST_F(GtkWindowDisplay, SilentViewSwallowsTheRightClickAndTheContextMenu) {
  LoopbackHttpServer server;
  server.Serve("/mouse.html", "text/html",
               "<html><body style='height:100%'><script>"
               "document.addEventListener('mousedown',function(e){fetch('/down?'+e.button);});"
               "document.addEventListener('contextmenu',function(e){fetch('/menu');});"
               "</script></body></html>");
  platform::IBrowserView& view = m_window->Browser();
  for (bool silent : {true, false}) {
    view.SetSilent(silent);
    view.Navigate(server.Url("/mouse.html"));
    ASSERT_TRUE(platform::RunUiLoopUntil(
        [&] { return view.CurrentDocument() != 0 && !view.IsLoading(); }, 15000));
    Settle(300);
    Click(260, 60);  // a left click always reaches the page
    ASSERT_TRUE(platform::RunUiLoopUntil(
        [&] { return server.RequestsTo("/down?0").size() == (silent ? 1u : 2u); }, 5000));
    MoveTo(250, 50);
    Button(true, 3);
    Button(false, 3);
    Settle(500);
    EXPECT_EQ(server.RequestsTo("/down?2").size(), silent ? 0u : 1u) << silent;
    EXPECT_EQ(server.RequestsTo("/menu").size(), silent ? 0u : 1u) << silent;
    EXPECT_TRUE(m_sink.events.empty());  // none of it is the window's own input
    // Close the menu the page has opened.
    XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, XK_Escape), True, CurrentTime);
    XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, XK_Escape), False, CurrentTime);
    XFlush(m_x);
    Settle();
  }
}

}  // namespace
