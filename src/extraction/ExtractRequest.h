#pragma once
// The texts of an extraction request: the archive list the page sends as
// one text, and the progress data of its page events.

#include <cstdint>
#include <string>
#include <vector>

// Splits at "|" from left to right; empty items are dropped.
std::vector<std::string> SplitArchivePaths(const std::string& list);

// "currentSize:%d, totalSize:%d" with both sizes in decimal.
std::string ExtractProgressText(uint64_t current, uint64_t total);
