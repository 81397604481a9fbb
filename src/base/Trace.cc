#include "base/Trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "base/CBCriticalSection.h"
#include "base/LocalTime.h"
#include "base/Text.h"

namespace {

std::atomic<bool> g_consoleOpen{false};

CBCriticalSection& TraceLock() {
  static CBCriticalSection lock;  // constructed before any thread traces
  return lock;
}

std::function<void(const std::string&)>& Sink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

std::string TimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local = LocalTime(now);
  char buffer[32];
  size_t n = std::strftime(buffer, sizeof buffer, "[%m/%d %H:%M:%S] ", &local);
  return std::string(buffer, n);
}

void WriteLine(const std::string& message) {
  std::string line = TimeStamp();
  line += message;
  line += "\r\n";
  CBScopedLock guard(TraceLock());
  if (Sink()) {
    Sink()(line);
  } else {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
}

}  // namespace

void Trace(const char* format, ...) {
  if (!g_consoleOpen.load()) return;
  va_list args;
  va_start(args, format);
  std::string message = FormatV(format, args);
  va_end(args);
  WriteLine(message);
}

bool IsTraceOpen() {
  return g_consoleOpen.load();
}

void OpenTraceConsole() {
  if (g_consoleOpen.exchange(true)) return;
  WriteLine("");
}

void CloseTraceConsole() {
  g_consoleOpen.store(false);
}

void SetTraceSink(std::function<void(const std::string& line)> sink) {
  CBScopedLock guard(TraceLock());
  Sink() = std::move(sink);
  g_consoleOpen.store(static_cast<bool>(Sink()));
}

std::string MaskSecret(const std::string& secret) {
  if (secret.size() <= 2) return std::string(secret.size(), '*');
  return secret.substr(0, 2) + std::string(secret.size() - 2, '*');
}

std::string MaskNamedValues(const std::string& text, char separator, std::string_view blanks,
                            std::string_view name) {
  std::string shown;
  size_t copied = 0;
  ForEachNamedValue(text, separator, blanks, [&](std::string_view key, size_t at, size_t length) {
    if (key != name) return;
    shown += text.substr(copied, at - copied) + MaskSecret(text.substr(at, length));
    copied = at + length;
  });
  return shown + text.substr(copied);
}
