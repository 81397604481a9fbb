// Shaping the window from the background image.

#include "controller/CVantexorDlg.h"

bool CVantexorDlg::SkinSetup(const std::string&) {
  return false;
}
