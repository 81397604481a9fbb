#pragma once
// The launcher configuration document: the values it carries for the
// controller, the reading of the document in its fixed order, and the
// decision whether the running launcher is to be replaced by a newer one.
// Plain code on the user-interface thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/geometry.h"

struct LauncherConfig {
  std::string updateUrl;  // root "src", without its scheme (but "https://")
  std::string md5;        // root "md5", empty when absent
  std::string sessionServer;
  int32_t sessionPort = 0;
  std::string bgUrl;              // without its scheme (but "https://")
  uint32_t transparentColor = 0;  // red in the lowest byte
  std::string launcherUrl;        // without its scheme (but "https://")
  platform::Rect browser;
  platform::Rect minimize;
  platform::Rect close;
  std::string gameInfoUrl;    // without its scheme (but "https://")
  std::string appCommandUrl;  // unchanged
  std::string jsEventHandler;
};

// Reads the document (UTF-8, up to the first zero byte) into `config`, value
// by value in the document's fixed order: the first missing required value
// ends the reading with false, and everything read before it stays in
// `config`. `missing`, when given, names what was missing ("document" when
// the text does not load or has no "config" root).
bool ReadLauncherConfig(const uint8_t* body, size_t length, LauncherConfig& config,
                        std::string* missing = nullptr);

// Everything up to and including the first "://" removed; unchanged without.
// An address that begins with "https://" (any letter case) keeps it: the
// scheme is what makes the launcher use TLS, and no plain fallback exists.
std::string StripScheme(const std::string& url);

// "RRGGBB" as a colour with red in the lowest byte.
uint32_t ColourFromRgbHex(uint32_t rgb);

// The update check: only when NOVERSIONCHECK is 0, the process is not the
// second step of a self-update and `md5` is not empty is the running
// executable's digest computed (`ownDigest`; empty when it cannot be); an
// update is wanted when it differs from `md5` without regard to case and
// there is an update URL.
bool UpdateWanted(int noVersionCheck, uint32_t selfUpdate, const std::string& md5,
                  const std::string& updateUrl, const std::function<std::string()>& ownDigest);
