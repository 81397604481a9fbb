#pragma once
// Bounding a UTF-8 text to a byte length without splitting a character.

#include <string>

std::string CutUtf8(const std::string& text, size_t maxBytes);
