#pragma once
// Builds PNG file bytes for tests: an all-black 8-bit grey picture of any
// size, compressed row by row, so that a picture of gigapixels is a file of
// kilobytes and costs the test no memory to make.

#include <cstdint>
#include <string>

std::string BlackPng(uint32_t width, uint32_t height);
