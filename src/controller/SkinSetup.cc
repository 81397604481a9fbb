// The skinned window: the built-in start-up picture at initialisation, and
// the background image once the start-up has fetched it.

#include "base/Trace.h"
#include "controller/CVantexorDlg.h"
#include "controller/SkinRegion.h"
#include "controller/StartupBitmap.h"
#include "platform/files.h"
#include "platform/image.h"

void CVantexorDlg::ApplyStartupPicture() {
  // Sized to the picture but neither moved nor centred.
  m_bmpSkin = LoadStartupBitmap();
  m_clrTransparent = kStartupTransparentColour;
  std::vector<platform::Rect> region = CreateRegionFromBitmap(m_bmpSkin, m_clrTransparent);
  m_window->Resize(m_bmpSkin.width, m_bmpSkin.height);
  m_window->SetShape(region);
  m_window->SetPicture(PictureFromSkinBitmap(m_bmpSkin));
}

bool CVantexorDlg::SkinSetup(const std::string& imagePath) {
  Trace("CVantexorDlg::SkinSetup");
  m_bmpSkin = SkinBitmap{};
  // The start-up has finished (or cannot any more): the watchdog ends here.
  KillTimer1();

  platform::Picture image;
  if (!platform::DecodeImageFile(imagePath, image) || image.width == 0 || image.height == 0) {
    // The window keeps showing, and being shaped by, what it had.
    return false;
  }
  m_bmpSkin = SkinBitmapFromPicture(image);
  std::vector<platform::Rect> region = CreateRegionFromBitmap(m_bmpSkin, m_clrTransparent);
  m_window->SetShape(region);
  m_window->SetPicture(PictureFromSkinBitmap(m_bmpSkin));

  // Centred on the work area's size, in signed arithmetic: a picture larger
  // than the work area gets negative offsets. The offsets count from the
  // screen's origin, not from the work area's corner.
  platform::Rect work = m_window->WorkArea();
  int32_t x = (work.Width() - m_bmpSkin.width) / 2;
  int32_t y = (work.Height() - m_bmpSkin.height) / 2;
  m_window->Move(x, y);
  m_window->Resize(m_bmpSkin.width, m_bmpSkin.height);

  SendPageEvent("0", "", "init", "");
  m_window->Browser().SetRect(m_rcBrowser);
  m_window->Invalidate();
  m_nState = kStateReady;
  platform::DeleteFile(imagePath);
  return true;
}
