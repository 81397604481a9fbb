#pragma once
// Where the demo page puts the shortcut it offers to make: the user's
// desktop folder (XDG user dirs) when there is one, else the user's
// application menu folder. The demo portal runs as the player's user beside
// the launcher, so its folders are the player's.

#include <string>

// The folder, without a trailing "/"; the menu folder is made when missing.
// Empty when neither can be had.
std::string ShortcutFolder();
