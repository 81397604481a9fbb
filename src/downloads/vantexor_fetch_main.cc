// vantexor-fetch: downloads a game the way the launcher does, from the
// command line. Given a game information URL (or a local copy of the
// document) and a folder, it runs the multi-file downloader with its
// workers, shows progress on standard error and exits 0 only when every
// file is in place under its final name with the right digest. Portal
// engineers use it to check a download host; the benchmark uses it. The
// exit statuses and the words of each failure are in FetchStatus.h.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/CommandOptions.h"
#include "base/Text.h"
#include "base/Trace.h"
#include "base/WorkerLimit.h"
#include "documents/CGameInfo.h"
#include "downloads/CMultiFileDownloader.h"
#include "downloads/DownloadFileNames.h"
#include "downloads/FetchStatus.h"
#include "downloads/FileDigest.h"
#include "http/CBSocket.h"
#include "http/CIHttpSession.h"
#include "http/HttpUrl.h"
#include "http/TrustAnchor.h"
#include "platform/arguments.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/socket.h"
#include "platform/uiloop.h"

namespace {

constexpr uint32_t kProgressTimer = 1;
constexpr uint32_t kProgressPeriodMs = 200;
// The speed shown is the average over this span, about 25 samples at one every 200 ms, which evens
// out short bursts and pauses.
constexpr uint32_t kSpeedWindowMs = 5000;

constexpr const char* kProgram = "vantexor-fetch";
// Without a terminal the progress is one whole line this often.
constexpr uint32_t kLogLinePeriodMs = 5000;

const char* const kUsage =
    "usage: vantexor-fetch [options] <game-information URL | document file> <folder>\n"
    "Downloads a game as the launcher does: resumable, up to 32 ranged connections\n"
    "kept alive from file to file, each file checked against its digest.\n"
    "  --fresh          throw partial files away first\n"
    "  --workers=N      connections, 1 to 32 (default: the document's)\n"
    "  --stall-timeout=S  give up when nothing arrived for S seconds (default 300,\n"
    "                   0 never)\n"
    "  --limit-rate=RATE  bytes per second for the whole download, K, M or G for\n"
    "                   KiB, MiB or GiB (500K, 10M)\n"
    "  --quiet          no progress\n"
    "  --trace          the launcher's trace lines on standard error\n"
    "  --cafile=PEM     trust the CA certificates in PEM besides the system's\n"
    "  --help, --version\n"
    "Exit status: 0 every file in place and verified, 1 the download failed,\n"
    "2 bad command line, 3 the game information is unreadable, 4 the download\n"
    "cannot start, 5 a final file is missing or wrong, 6 connection refused,\n"
    "7 name not found, 8 TLS failure, 9 HTTP status, 10 checksum mismatch,\n"
    "11 disk full, 12 writing failed, 13 no response, 130 stopped (run again\n"
    "to resume).\n";

// Prints the one line that explains a failure and hands back its exit status, so that callers can
// return the call itself.
int Fail(const FetchFailure& failure, const std::string& what) {
  std::fprintf(stderr, "%s: %s: %s\n", kProgram, what.c_str(), failure.words.c_str());
  return ExitStatus(failure.status);
}

// "500K", "10M", "1G" or plain bytes, per second; false for anything else.
bool ParseRate(const std::string& text, uint64_t& bytesPerSecond) {
  if (text.empty()) return false;
  uint64_t unit = 1;
  std::string digits = text;
  // K, M and G multiply by 2^10, 2^20 and 2^30.
  size_t power = std::string_view("KMG").find(static_cast<char>(std::toupper(text.back())));
  if (power != std::string_view::npos) {
    // For "10M" the letter is found at 1, so the unit is 1 << 20 and the result 10485760. The
    // letter must go before the digits are parsed.
    unit = uint64_t{1} << (10 * (power + 1));
    digits.pop_back();
  }
  uint64_t value = 0;
  // Dividing the upper bound by the unit keeps the product below at 2^40 or less, so it cannot
  // overflow. On failure the caller's value is left as it was.
  if (!ParseDecimal(digits, 0, (uint64_t{1} << 40) / unit, &value)) return false;
  bytesPerSecond = value * unit;
  return true;
}

std::string Human(uint64_t bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // 1023 stays "1023 B" and 1536 becomes "1.5 KiB". The bound on the unit keeps the index inside
  // the table, so huge values simply stay in TiB.
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  return Format(unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
}

std::string Duration(uint64_t seconds) {
  // From 100 hours on the hours would need a third digit, so a placeholder of the same width
  // stands in. 3725 seconds give "01:02:05".
  if (seconds >= 100 * 3600) return "--:--:--";
  return Format("%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64, seconds / 3600, seconds / 60 % 60,
                seconds % 60);
}

// The connection attempt looked at again, to tell the cause apart.
ConnectFinding FindConnectCause(const std::string& url, int socketError) {
  std::string rest = url.substr(url.find("://") == std::string::npos ? 0 : url.find("://") + 3);
  std::string host = rest.substr(0, rest.find_first_of("/:"));
  if (!host.empty() && ResolveHost(host) == 0) return ConnectFinding::kNameNotFound;
  if (socketError == platform::kSocketRefused) return ConnectFinding::kRefused;
  return ConnectFinding::kUnknown;
}

// An address with a scheme other than http:// or https:// ("ftp://", a
// typing error such as "htp://") is a bad command line, not a host that
// cannot be reached.
bool HasOtherScheme(const std::string& source) {
  size_t colon = source.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    if (std::isalnum(static_cast<unsigned char>(source[i])) == 0 && source[i] != '+' &&
        source[i] != '-' && source[i] != '.') {
      return false;  // a path that happens to hold "://"
    }
  }
  std::string scheme = source.substr(0, colon);
  return !EqualsNoCase(scheme, "http") && !EqualsNoCase(scheme, "https");
}

// Why the download host of a failed download could not be had: its name
// does not resolve, or it refuses connections. Looked at once, after the
// download ended, with a short connection attempt.
ConnectFinding FindDownloadHostCause(const std::string& url, uint32_t address) {
  std::string name;
  uint16_t port = 0;
  if (!SplitHostPort(HostPartOf(url), HasHttpsScheme(url) ? kHttpsPort : kHttpPort, name, port))
    return ConnectFinding::kUnknown;
  if (address == 0) address = ResolveHost(name);
  if (address == 0) return ConnectFinding::kNameNotFound;
  platform::SocketHandle socket = platform::OpenTcpSocket();
  if (socket == platform::kInvalidSocket) return ConnectFinding::kUnknown;
  bool refused = false;
  if (!platform::StartConnect(socket, address, port)) {
    refused = platform::LastSocketError() == static_cast<int>(std::errc::connection_refused);
  } else if (!platform::WaitConnected(socket, 2000)) {
    refused = platform::LastSocketError() == static_cast<int>(std::errc::connection_refused);
  }
  platform::CloseSocket(socket);
  return refused ? ConnectFinding::kRefused : ConnectFinding::kUnknown;
}

// The words of a failed download: the cause, and what it is about (the
// file and the status that refused it, the host, the space). Read before
// the downloader is reset.
FetchFailure DescribeFailure(const CMultiFileDownloader& downloader, StopCause cause,
                             uint32_t address) {
  CMultiFileDownloader::FailedFile failed = downloader.GetFailedFile();
  std::string file = failed.url.empty() ? "" : "/" + WithoutWebScheme(failed.url);
  if (size_t slash = file.find('/', 1); slash != std::string::npos) file = file.substr(slash);
  FetchFailure failure = FailureFromStopCause(StopCauseCode(cause));
  switch (cause) {
    case StopCause::kRefused:
      failure.words =
          failed.status != 0
              ? Format("HTTP status %d: the server refused %s", failed.status, file.c_str())
              : Format("HTTP status: the server refused %s", file.c_str());
      break;
    case StopCause::kDigestMismatch:
      failure.words =
          Format("checksum mismatch: the bytes of %s do not match its digest", file.c_str());
      break;
    case StopCause::kFileTooLarge:
      failure.words =
          Format("%s is too large: more than 32 GiB cannot be downloaded", file.c_str());
      break;
    case StopCause::kNameTooLong:
      failure.words = Format(
          "the name of %s is too long for the file system of the folder (with the suffix of its "
          "copies)",
          file.c_str());
      break;
    case StopCause::kNoSpace:
      failure.words =
          Format("disk full: %" PRIu64 " bytes needed, %" PRIu64 " free, %" PRIu64 " more needed",
                 downloader.GetSpaceNeeded(), downloader.GetSpaceFree(),
                 downloader.GetSpaceNeeded() -
                     std::min(downloader.GetSpaceNeeded(), downloader.GetSpaceFree()));
      break;
    case StopCause::kTransferFailed:
    case StopCause::kHostUnreachable:
      if (!failed.url.empty()) {
        ConnectFinding finding = FindDownloadHostCause(failed.url, address);
        if (finding != ConnectFinding::kUnknown) {
          failure = FailureFromHttpResult(kHttpConnectFailed, finding);
          failure.words += " (the download host " + HostPartOf(failed.url) + ")";
        }
      }
      break;
    default:
      break;
  }
  return failure;
}

// The document's text, or the exit status of why it could not be had.
int ReadDocument(const std::string& source, std::string& text) {
  const bool isPath = source.empty() || platform::paths::IsAbsolute(source) ||
                      platform::paths::StartsAtCurrentFolder(source);
  if (isPath && !platform::PathExists(source)) {
    return Fail({FetchStatus::kDocumentUnreadable, "no such file"}, source);
  }
  if (platform::PathExists(source)) {
    if (platform::ReadWholeFile(source, text)) return 0;
    return Fail({FetchStatus::kDocumentUnreadable, "cannot be read"}, source);
  }
  if (HasOtherScheme(source)) {
    std::fprintf(stderr, "%s: %s is not an http:// or https:// address; try '%s --help'\n",
                 kProgram, source.c_str(), kProgram);
    return ExitStatus(FetchStatus::kUsage);
  }
  CIHttpSession http;
  ByteBuffer body;
  int32_t result = http.GetData(source, "", body);
  if (result < 0) {
    ConnectFinding finding = result == kHttpConnectFailed
                                 ? FindConnectCause(source, platform::LastSocketError())
                                 : ConnectFinding::kUnknown;
    return Fail(FailureFromHttpResult(result, finding), "game information " + source);
  }
  text.assign(reinterpret_cast<const char*>(body.data()), static_cast<size_t>(result));
  return 0;
}

// Receives the downloader's messages on the loop and shows progress.
class Fetch : public _IFromMultiFileDownloader {
 public:
  explicit Fetch(bool quiet)
      : m_bQuiet(quiet),
        m_bTerminal(platform::StandardErrorIsTerminal()),
        m_target([this](uint32_t message, uintptr_t wParam, intptr_t) {
          if (message == platform::kWmTimer && wParam == kProgressTimer) ShowProgress(false);
        }) {}

  void IFromMultiFileDownloader_OnMessage(CMultiFileDownloader* downloader, MultiFileMessage kind,
                                          SplitResult code) override {
    if (kind == kMultiFileChecked) {
      m_dwStart = platform::TickCount();
      m_dwLastLine = m_dwStart;
      m_samples.clear();
      m_target.SetTimer(kProgressTimer, kProgressPeriodMs);
      if (!m_bQuiet) {
        std::fprintf(stderr, "vantexor-fetch: %s of %s present, %u connections\n",
                     Human(downloader->GetFoundBytes()).c_str(),
                     Human(downloader->GetTotalSize()).c_str(), downloader->GetWorkerCount());
      }
      return;
    }
    ShowProgress(true);
    m_target.KillTimer(kProgressTimer);
    m_bDone = true;
    m_nCode = code;
    m_cause = downloader->GetStopCause();
    m_loop.Quit();
  }

  void Attach(CMultiFileDownloader* downloader) { m_pDownloader = downloader; }
  void Run() { m_loop.Run(); }
  // Leaves m_bDone unset, which is how main tells an interruption from a download that ended by
  // itself.
  void Stop() { m_loop.Quit(); }
  bool Done() const { return m_bDone; }
  int32_t Code() const { return m_nCode; }
  StopCause Cause() const { return m_cause; }
  uint32_t StartTime() const { return m_dwStart; }

 private:
  void ShowProgress(bool last) {
    if (m_bQuiet || m_pDownloader == nullptr) return;
    uint64_t current = m_pDownloader->GetCurrentBytes();
    uint64_t total = m_pDownloader->GetTotalSize();
    uint32_t now = platform::TickCount();
    m_samples.emplace_back(now, current);
    // Two samples are always kept, so a late timer still leaves a span to measure. The unsigned
    // difference stays right when the tick count wraps: 0x100 - 0xFFFFFF00 is 512 ms.
    while (m_samples.size() > 2 && now - m_samples.front().first > kSpeedWindowMs)
      m_samples.pop_front();
    uint64_t speed = 0;
    uint32_t span = now - m_samples.front().first;
    // Without a span there is nothing to divide by, and if the count has gone down the subtraction
    // would wrap; the speed then stays 0.
    if (span > 0 && current >= m_samples.front().second) {
      // The span is in milliseconds: 10485760 bytes in 5000 ms make 2097152 bytes per second.
      speed = (current - m_samples.front().second) * 1000 / span;
    }
    // Rounded up, so a remainder under one second shows as 1 and not 0: 1000 bytes at 300 per
    // second give 4 seconds. With no speed to go by the placeholder is shown.
    std::string eta = speed > 0 && total > current ? Duration((total - current + speed - 1) / speed)
                                                   : (total <= current ? Duration(0) : "--:--:--");
    // In place on a terminal; elsewhere (a log, a pipe) a whole line now
    // and then, so that the file stays readable.
    if (!m_bTerminal && !last && now - m_dwLastLine < kLogLinePeriodMs) return;
    m_dwLastLine = now;
    // On a terminal the carriage return redraws the same line, and the trailing blanks cover up to
    // three characters left by a longer one.
    std::fprintf(stderr, "%s%s / %s  %s/s  ETA %s%s", m_bTerminal ? "\r" : "",
                 Human(current).c_str(), Human(total).c_str(), Human(speed).c_str(), eta.c_str(),
                 m_bTerminal ? (last ? "   \n" : "   ") : "\n");
    std::fflush(stderr);
  }

  bool m_bQuiet;
  bool m_bTerminal;
  uint32_t m_dwLastLine = 0;
  platform::ModalLoop m_loop;
  platform::MessageTarget m_target;
  CMultiFileDownloader* m_pDownloader = nullptr;
  // Tick count and bytes present at that moment, oldest first; the front is the base the speed is
  // measured from.
  std::deque<std::pair<uint32_t, uint64_t>> m_samples;
  uint32_t m_dwStart = 0;
  bool m_bDone = false;
  // Not 0 until a result arrives, so a loop that ends without one cannot pass for success.
  int32_t m_nCode = -1;
  StopCause m_cause = StopCause::kUnspecified;
};

// Every final file present with its size. The download verified each
// file's digest before the file took its name (the check pass those it
// found, the finishing those it fetched), so a plain file of the listed
// size is the file: reading every file back to hash it again doubled the
// processor time of a game of small files. Anything else (missing, a link,
// another size) is hashed, to be passed or named as before, on several
// threads; the complaints come in the files' order.
bool VerifyFinalFiles(const CGameInfo& info, const std::string& folder) {
  const size_t count = info.m_files.size();
  std::vector<int> results(count, kDigestOk);  // kDigestOk, or the result; -1: wrong
  std::vector<size_t> doubtful;
  for (size_t i = 0; i < count; ++i) {
    const CGameFile& file = *info.m_files[i];
    const std::string path = FinalFilePath(folder, LastUrlSegment(file.m_strUrl));
    if (platform::PlainFileBytes(path) != static_cast<int64_t>(file.m_nSize)) doubtful.push_back(i);
  }
  std::atomic<size_t> next{0};
  auto check = [&] {
    for (size_t k = next++; k < doubtful.size(); k = next++) {
      const CGameFile& file = *info.m_files[doubtful[k]];
      std::string digest;
      uint64_t size = 0;
      int result =
          ListedFileDigest(FinalFilePath(folder, LastUrlSegment(file.m_strUrl)), digest, size);
      bool good =
          result == kDigestOk && size == file.m_nSize && EqualsNoCase(digest, file.m_strDigest);
      results[doubtful[k]] = good ? kDigestOk : (result == kDigestOk ? -1 : result);
    }
  };
  std::vector<std::thread> threads;
  unsigned wanted = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  for (unsigned i = 1; i < wanted && i < doubtful.size(); ++i) {
    try {
      threads.emplace_back(check);
    } catch (...) {
      break;  // the system refused a thread: the others do the work
    }
  }
  check();
  for (std::thread& thread : threads) thread.join();
  bool ok = true;
  for (size_t i = 0; i < count; ++i) {
    if (results[i] == kDigestOk) continue;
    std::fprintf(stderr, "%s: %s is missing or wrong (digest result %d)\n", kProgram,
                 FinalFilePath(folder, LastUrlSegment(info.m_files[i]->m_strUrl)).c_str(),
                 results[i] < 0 ? kDigestOk : results[i]);
    ok = false;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool fresh = false, quiet = false, trace = false;
  uint64_t workers = 0;
  uint64_t stallTimeout = kDefaultStallTimeoutSec;
  uint64_t rateLimit = 0;
  CommandOptions options(kProgram);
  options.Flag("fresh", [&] { fresh = true; });
  options.Flag("quiet", [&] { quiet = true; });
  options.Flag("trace", [&] { trace = true; });
  options.Number("workers", 1, kMaxWorkers, [&](uint64_t n) { workers = n; });
  options.Number("stall-timeout", 0, 30 * 86400, [&](uint64_t n) { stallTimeout = n; });
  options.Value("limit-rate", [&](const std::string& text) { return ParseRate(text, rateLimit); });
  options.Value("cafile", [](const std::string& path) {
    SetTrustAnchorFile(path);
    return !path.empty();
  });
  int finished = options.Finish(options.Parse(platform::CommandLineArguments(argc, argv)), kUsage);
  if (finished >= 0) return finished;
  if (options.Operands().size() != 2) {
    std::fputs(options.Refusal("a game information source and a folder are needed").c_str(),
               stderr);
    return ExitStatus(FetchStatus::kUsage);
  }
  const std::string source = options.Operands()[0], folder = options.Operands()[1];
  if (trace) OpenTraceConsole();
  std::string text;
  if (int status = ReadDocument(source, text); status != 0) return status;
  CGameInfo info;
  if (!info.Read(text.c_str(), [](const std::string& host) { return ResolveHost(host); })) {
    if (info.m_nError == kGameInfoUnresolved) {
      return Fail(FailureFromHttpResult(kHttpConnectFailed, ConnectFinding::kNameNotFound),
                  "the download host of the game information");
    }
    return Fail({FetchStatus::kDocumentUnreadable, Format("not readable (code %u)", info.m_nError)},
                "game information");
  }
  if (info.m_bNotAvailable != 0) {
    return Fail({FetchStatus::kDocumentUnreadable, "not available for download now"}, "the game");
  }
  if (workers > 0) info.m_nWorkers = static_cast<uint32_t>(workers);
  if (!platform::IsDirectory(folder) && !platform::CreateDirectories(folder)) {
    return Fail({FetchStatus::kCannotStart, "cannot be created"}, "the folder " + folder);
  }

  Fetch fetch(quiet);
  CMultiFileDownloader downloader;
  fetch.Attach(&downloader);
  downloader.SetStallTimeout(static_cast<uint32_t>(stallTimeout));
  if (rateLimit != 0) downloader.SetRateLimitSource([rateLimit] { return rateLimit; });
  bool interrupted = false;
  platform::OnTerminationSignal([&] {
    interrupted = true;
    fetch.Stop();
  });
  if (!downloader.Start(&fetch, info, folder, fresh)) {
    return Fail({FetchStatus::kCannotStart, "could not start"}, "the download");
  }
  fetch.Run();
  downloader.StopWorkers();  // their last runs are written and counted
  uint32_t elapsed = platform::TickCount() - downloader.GetStartTime();
  uint64_t fetched = downloader.GetCurrentBytes() - downloader.GetFoundBytes();
  FetchFailure failure = {FetchStatus::kDone, ""};
  if (fetch.Done() && fetch.Code() != 0)
    failure = DescribeFailure(downloader, fetch.Cause(), info.m_dwAddress);
  downloader.Reset();  // stops the workers; partial files keep their state
  if (interrupted && !fetch.Done()) {
    if (!quiet && platform::StandardErrorIsTerminal())
      std::fputs("\n", stderr);  // end the drawn line
    return Fail({FetchStatus::kStopped, "stopped; run again to resume"}, "the download");
  }
  if (fetch.Code() != 0) return Fail(failure, "the download");
  if (!VerifyFinalFiles(info, folder)) return ExitStatus(FetchStatus::kFinalFileWrong);
  if (!quiet) {
    std::fprintf(stderr, "%s: %zu files in place and verified, %s fetched in %.1f s\n", kProgram,
                 info.m_files.size(), Human(fetched).c_str(), elapsed / 1000.0);
  }
  return 0;
}
