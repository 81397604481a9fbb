// The skinned window: the built-in start-up picture at initialisation, and
// the background image once the start-up has fetched it.

#include "base/Trace.h"
#include "controller/SkinRegion.h"
#include "controller/StartupBitmap.h"
#include "controller/StartupSequence.h"
#include "platform/files.h"
#include "platform/image.h"
#include "platform/window.h"

void StartupSequence::ApplyStartupPicture() {
  // Sized to the picture but neither moved nor centred.
  m_bmpSkin = LoadStartupBitmap();
  m_status.config.transparentColor = kStartupTransparentColour;
  std::vector<platform::Rect> region =
      CreateRegionFromBitmap(m_bmpSkin, m_status.config.transparentColor);
  m_window.Resize(m_bmpSkin.width, m_bmpSkin.height);
  m_window.SetShape(region);
  m_window.SetPicture(PictureFromSkinBitmap(m_bmpSkin));
}

bool StartupSequence::SkinSetup(const std::string& imagePath) {
  Trace("CVantexorDlg::SkinSetup");
  // The picture decoded when it arrived, else the file.
  platform::Picture image;
  if (imagePath == m_strBgFile && m_picBackground.width > 0) {
    image = std::move(m_picBackground);
    m_picBackground = platform::Picture{};
  } else if (!platform::DecodeImageFile(imagePath, image)) {
    image = platform::Picture{};
  }
  SkinBitmap skin = SkinBitmapFromPicture(image);
  if (skin.IsEmpty()) {
    // The window keeps showing, and being shaped by, what it had; the
    // watchdog goes on, and the caller counts a failed image.
    return false;
  }
  // The start-up has finished: the watchdog ends here.
  m_host.EndWatchdog();
  m_bmpSkin = std::move(skin);
  std::vector<platform::Rect> region =
      CreateRegionFromBitmap(m_bmpSkin, m_status.config.transparentColor);
  m_window.SetShape(region);
  m_window.SetPicture(PictureFromSkinBitmap(m_bmpSkin));

  // Centred on the work area's size, in signed arithmetic: a picture larger
  // than the work area gets negative offsets. The offsets count from the
  // screen's origin, not from the work area's corner.
  platform::Rect work = m_window.WorkArea();
  int32_t x = (work.Width() - m_bmpSkin.width) / 2;
  int32_t y = (work.Height() - m_bmpSkin.height) / 2;
  m_window.Move(x, y);
  m_window.Resize(m_bmpSkin.width, m_bmpSkin.height);

  m_events.SendPageEvent("0", "", "init", "");
  m_window.Browser().SetRect(m_status.config.browser);
  m_window.Invalidate();
  m_status.state = LauncherState::kReady;
  platform::RemoveFile(imagePath);
  return true;
}
