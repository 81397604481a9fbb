// vantexor-fetch: downloads a game the way the launcher does, from the
// command line. Given a game information URL (or a local copy of the
// document) and a folder, it runs the multi-file downloader with its
// workers, shows a progress line on standard error and exits 0 only when
// every file is in place under its final name with the right digest.
// Portal engineers use it to check a download host; the benchmark uses it.
//
// Exit codes: 0 done and verified, 1 the download failed, 2 usage,
// 3 the game information could not be had or read, 4 the download could
// not start, 5 finished but a final file is missing or wrong, 130 stopped
// by a signal (the partial files keep their progress).

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "base/Text.h"
#include "base/Trace.h"
#include "documents/CGameInfo.h"
#include "downloads/CMultiFileDownloader.h"
#include "downloads/DownloadFileNames.h"
#include "downloads/FileDigest.h"
#include "http/CBSocket.h"
#include "http/CIHttpSession.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/uiloop.h"

namespace {

constexpr uint32_t kProgressTimer = 1;
constexpr uint32_t kProgressPeriodMs = 200;
constexpr uint32_t kSpeedWindowMs = 5000;

void Usage() {
  std::fprintf(
      stderr,
      "usage: vantexor-fetch [--fresh] [--workers N] [--stall-timeout S] "
      "[--limit-rate RATE] [--quiet] [--trace] <game-info-URL | document-file> <folder>\n");
}

std::string Human(uint64_t bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  return Format(unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
}

std::string Duration(uint64_t seconds) {
  if (seconds >= 100 * 3600) return "--:--:--";
  return Format("%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64, seconds / 3600, seconds / 60 % 60,
                seconds % 60);
}

// "500K", "10M", "1G" or plain bytes, per second; false for anything else.
bool ParseRate(const std::string& text, uint64_t& bytesPerSecond) {
  size_t digits = 0;
  uint64_t value = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    if (value > (UINT64_MAX >> 31) / 10) return false;
    value = value * 10 + static_cast<uint64_t>(text[digits] - '0');
  }
  if (digits == 0 || text.size() > digits + 1) return false;
  uint64_t unit = 1;
  if (digits < text.size()) {
    // K, M and G multiply by 2^10, 2^20 and 2^30.
    size_t power = std::string_view("KMG").find(static_cast<char>(std::toupper(text[digits])));
    if (power == std::string_view::npos) return false;
    unit = uint64_t{1} << (10 * (power + 1));
  }
  bytesPerSecond = value * unit;
  return true;
}

// Whole seconds from 0 to 30 days.
bool ParseSeconds(const std::string& text, uint32_t& seconds) {
  if (text.empty() || text.size() > 7) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value > 30 * 86400) return false;
  seconds = value;
  return true;
}

// What the page would be told as the failure's cause, in words.
const char* CauseWords(StopCause cause) {
  switch (cause) {
    case StopCause::kRefused:
      return "the server refused the file";
    case StopCause::kHostUnreachable:
      return "no byte arrived for the stall time: host unreachable";
    default:
      return nullptr;
  }
}

bool ReadDocument(const std::string& source, std::string& text) {
  if (platform::PathExists(source)) {
    std::ifstream in(source, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return static_cast<bool>(in) || in.eof();
  }
  CIHttpSession http;
  ByteBuffer body;
  int32_t result = http.GetData(source, "", body);
  if (result < 0) {
    std::fprintf(stderr, "vantexor-fetch: game information request failed (%d)\n", result);
    return false;
  }
  text.assign(reinterpret_cast<const char*>(body.data()), static_cast<size_t>(result));
  return true;
}

// Receives the downloader's messages on the loop and shows progress.
class Fetch : public _IFromMultiFileDownloader {
 public:
  explicit Fetch(bool quiet)
      : m_bQuiet(quiet), m_target([this](uint32_t message, uintptr_t wParam, intptr_t) {
          if (message == platform::WM_TIMER && wParam == kProgressTimer) ShowProgress(false);
        }) {}

  void IFromMultiFileDownloader_OnMessage(CMultiFileDownloader* downloader, uint32_t kind,
                                          int32_t code) override {
    if (kind == 0) {
      m_dwStart = platform::TickCount();
      m_samples.clear();
      m_target.SetTimer(kProgressTimer, kProgressPeriodMs);
      if (!m_bQuiet) {
        std::fprintf(stderr, "vantexor-fetch: %s of %s present, %u connections per file\n",
                     Human(downloader->GetFoundBytes()).c_str(),
                     Human(downloader->GetTotalSize()).c_str(), downloader->GetWorkerCount());
      }
      return;
    }
    ShowProgress(true);
    m_target.KillTimer(kProgressTimer);
    m_bDone = true;
    m_nCode = code;
    m_loop.Quit();
  }

  void Attach(CMultiFileDownloader* downloader) { m_pDownloader = downloader; }
  void Run() { m_loop.Run(); }
  void Stop() { m_loop.Quit(); }
  bool Done() const { return m_bDone; }
  int32_t Code() const { return m_nCode; }
  uint32_t StartTime() const { return m_dwStart; }

 private:
  void ShowProgress(bool last) {
    if (m_bQuiet || m_pDownloader == nullptr) return;
    uint64_t current = m_pDownloader->GetCurrentBytes();
    uint64_t total = m_pDownloader->GetTotalSize();
    uint32_t now = platform::TickCount();
    m_samples.emplace_back(now, current);
    while (m_samples.size() > 2 && now - m_samples.front().first > kSpeedWindowMs) m_samples.pop_front();
    uint64_t speed = 0;
    uint32_t span = now - m_samples.front().first;
    if (span > 0 && current >= m_samples.front().second) {
      speed = (current - m_samples.front().second) * 1000 / span;
    }
    std::string eta = speed > 0 && total > current ? Duration((total - current + speed - 1) / speed)
                                                   : (total <= current ? Duration(0) : "--:--:--");
    std::fprintf(stderr, "\r%s / %s  %s/s  ETA %s   %s", Human(current).c_str(), Human(total).c_str(),
                 Human(speed).c_str(), eta.c_str(), last ? "\n" : "");
    std::fflush(stderr);
  }

  bool m_bQuiet;
  platform::ModalLoop m_loop;
  platform::MessageTarget m_target;
  CMultiFileDownloader* m_pDownloader = nullptr;
  std::deque<std::pair<uint32_t, uint64_t>> m_samples;
  uint32_t m_dwStart = 0;
  bool m_bDone = false;
  int32_t m_nCode = -1;
};

// Every final file present with its size and digest.
bool VerifyFinalFiles(const CGameInfo& info, const std::string& folder) {
  bool ok = true;
  for (const auto& file : info.m_files) {
    std::string path = FinalFilePath(folder, LastUrlSegment(file->m_strUrl));
    std::string digest;
    uint64_t size = 0;
    int result = FileDigest(path, digest, size);
    if (result != kDigestOk || size != file->m_nSize || !EqualsNoCase(digest, file->m_strDigest)) {
      std::fprintf(stderr, "vantexor-fetch: %s is missing or wrong (digest result %d)\n",
                   path.c_str(), result);
      ok = false;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool fresh = false, quiet = false;
  int workers = 0;
  uint32_t stallTimeout = kDefaultStallTimeoutSec;
  uint64_t rateLimit = 0;
  std::string source, folder;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--fresh") {
      fresh = true;
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--trace") {
      OpenTraceConsole();
    } else if (arg == "--workers" && i + 1 < argc) {
      workers = std::atoi(argv[++i]);
    } else if (arg == "--stall-timeout" && i + 1 < argc) {
      if (!ParseSeconds(argv[++i], stallTimeout)) {
        Usage();
        return 2;
      }
    } else if (arg == "--limit-rate" && i + 1 < argc) {
      if (!ParseRate(argv[++i], rateLimit)) {
        Usage();
        return 2;
      }
    } else if (source.empty()) {
      source = arg;
    } else if (folder.empty()) {
      folder = arg;
    } else {
      Usage();
      return 2;
    }
  }
  if (source.empty() || folder.empty()) {
    Usage();
    return 2;
  }
  std::string text;
  if (!ReadDocument(source, text)) return 3;
  CGameInfo info;
  if (!info.Read(text.c_str(), [](const std::string& host) { return ResolveHost(host); })) {
    std::fprintf(stderr, "vantexor-fetch: the game information is not readable (code %u)\n",
                 info.m_nError);
    return 3;
  }
  if (info.m_bNotAvailable != 0) {
    std::fprintf(stderr, "vantexor-fetch: the game is not available for download now\n");
    return 3;
  }
  if (workers > 0) info.m_nWorkers = workers > 32 ? 32 : static_cast<uint32_t>(workers);
  if (!platform::IsDirectory(folder) && !platform::CreateDirectories(folder)) {
    std::fprintf(stderr, "vantexor-fetch: cannot create the folder %s\n", folder.c_str());
    return 4;
  }

  Fetch fetch(quiet);
  CMultiFileDownloader downloader;
  fetch.Attach(&downloader);
  downloader.SetStallTimeout(stallTimeout);
  if (rateLimit != 0) downloader.SetRateLimitSource([rateLimit] { return rateLimit; });
  bool interrupted = false;
  platform::OnTerminationSignal([&] {
    interrupted = true;
    fetch.Stop();
  });
  if (!downloader.Start(&fetch, info, folder, fresh)) {
    std::fprintf(stderr, "vantexor-fetch: the download could not start\n");
    return 4;
  }
  fetch.Run();
  uint32_t elapsed = platform::TickCount() - downloader.GetStartTime();
  uint64_t fetched = downloader.GetCurrentBytes() - downloader.GetFoundBytes();
  StopCause cause = downloader.GetStopCause();
  downloader.Reset();  // stops the workers; partial files keep their state
  if (interrupted && !fetch.Done()) {
    std::fprintf(stderr, "\nvantexor-fetch: stopped\n");
    return 130;
  }
  if (fetch.Code() != 0) {
    std::fprintf(stderr, "vantexor-fetch: the download failed (code %d)\n", fetch.Code());
    if (const char* words = CauseWords(cause)) {
      std::fprintf(stderr, "vantexor-fetch: stopErr %u: %s\n", StopCauseCode(cause), words);
    }
    return 1;
  }
  if (!VerifyFinalFiles(info, folder)) return 5;
  if (!quiet) {
    std::fprintf(stderr, "vantexor-fetch: %zu files in place and verified, %s fetched in %.1f s\n",
                 info.m_files.size(), Human(fetched).c_str(), elapsed / 1000.0);
  }
  return 0;
}
