#pragma once
// The diagnostic trace: one line per call, "[%m/%d %H:%M:%S] " + message +
// CR LF, written whole under the trace lock, and only while the trace
// console is open (the settings ask for it). Nothing reads it back. Texts
// are UTF-8; one form serves "wide" and "8-bit" callers alike.

#include <functional>
#include <string>
#include <string_view>

#include "base/PrintfFormat.h"

// printf-style. When the console is closed the line is not even built.
void Trace(const char* format, ...) VANTEXOR_PRINTF(1, 2);

bool IsTraceOpen();
// Opens the console on standard error and writes a bare time stamp line.
// Does nothing when it is open already.
void OpenTraceConsole();
void CloseTraceConsole();

// For tests: every whole line (time stamp and CR LF included) also goes to
// `sink`, and the console counts as open while a sink is set.
void SetTraceSink(std::function<void(const std::string& line)> sink);

// Masks all but the first two characters of a secret, for trace lines.
std::string MaskSecret(const std::string& secret);
// `text` with the value of every pair named exactly `name` masked as
// MaskSecret does, the pairs read as ForEachNamedValue reads them;
// everything else unchanged.
std::string MaskNamedValues(const std::string& text, char separator, std::string_view blanks,
                            std::string_view name);
