#pragma once
// The desktop's name for the launcher (a reverse-DNS id set at build time):
// the name of its menu entry, its icon in the icon theme and its metainfo,
// and the class of its window, so that the desktop ties the running window
// to the menu entry.

inline constexpr const char* kAppId = VANTEXOR_APP_ID;
