#pragma once
// Marks a printf-style function for the compiler's format checks. On
// Windows the C library's own printf knows no "%zu" or "%lld"; the program
// is built with the standard-conforming one (mingw's ANSI stdio), which the
// GNU archetype describes.

#if defined(_WIN32) && !defined(__clang__)
#define VANTEXOR_PRINTF(text, rest) __attribute__((format(gnu_printf, text, rest)))
#else
#define VANTEXOR_PRINTF(text, rest) __attribute__((format(printf, text, rest)))
#endif
