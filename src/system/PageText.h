#pragma once
// How the system commands read the page's texts: as C strings, up to a
// first zero character, and counted in UTF-16 code units as the page counts
// characters.

#include <string>

std::string CText(const std::string& text);
size_t PageLength(const std::string& text);
