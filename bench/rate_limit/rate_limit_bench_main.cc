// The bandwidth limit, measured: one split download with 32 connections
// from a local host held to each limit for a while. Prints, per limit, the
// rate achieved (and its deviation from the limit), the spread of the
// bytes between the connections and the CPU seconds the process used.
//
//   vantexor_bench_rate_limit HOST:PORT/PATH SIZE FOLDER SECONDS LIMIT_MIB...

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "downloads/CSplitWorkerPool.h"
#include "http/CBSocket.h"
#include "platform/files.h"

namespace {

struct NoOwner : _IFromHttpSplitDownloader {
  void IFromHttpSplitDownloader_OnMessage(CHttpSplitDownloader*, SplitResult code) override {
    if (code == kSplitComplete) std::fprintf(stderr, "the file completed: make it larger\n");
  }
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s HOST:PORT/PATH SIZE FOLDER SECONDS LIMIT_MIB...\n", argv[0]);
    return 2;
  }
  const std::string url = argv[1];
  const uint64_t size = std::strtoull(argv[2], nullptr, 10);
  const std::string folder = argv[3];
  const double seconds = std::atof(argv[4]);
  const uint32_t workers = 32;
  std::printf("%8s %12s %10s %12s %12s %10s %8s\n", "limit", "achieved", "deviation", "least conn",
              "most conn", "conn CV", "CPU s");
  for (int i = 5; i < argc; ++i) {
    const double limitMiB = std::atof(argv[i]);
    const uint64_t limit = static_cast<uint64_t>(limitMiB * 1048576);
    NoOwner owner;
    CSplitWorkerPool downloader;
    downloader.SetRateLimit(limit);
    platform::RemoveFile(folder + "/" + url.substr(url.rfind('/') + 1) + ".vantexo");
    double cpu = CpuSeconds();
    auto start = std::chrono::steady_clock::now();
    std::vector<SplitFile> files = {{url, "-", size, ""}};
    downloader.Start(&owner, std::move(files), ResolveHost("127.0.0.1"), folder, workers, workers);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // What the connections were given: the bytes received, some of which
    // wait in a run to be written.
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<double> shares;
    uint64_t bytes = 0;
    for (uint32_t w = 0; w < workers; ++w) {
      shares.push_back(static_cast<double>(downloader.RateLimiter().Taken(w)));
      bytes += downloader.RateLimiter().Taken(w);
    }
    downloader.Reset();
    cpu = CpuSeconds() - cpu;
    double mean = 0, variance = 0;
    for (double s : shares) mean += s / workers;
    for (double s : shares) variance += (s - mean) * (s - mean) / workers;
    double achieved = static_cast<double>(bytes) / elapsed / 1048576;
    std::printf("%5.0f MiB %8.3f MiB %+9.2f%% %8.2f MiB %8.2f MiB %9.3f %8.2f\n", limitMiB,
                achieved, (achieved / limitMiB - 1) * 100,
                *std::min_element(shares.begin(), shares.end()) / 1048576,
                *std::max_element(shares.begin(), shares.end()) / 1048576,
                mean > 0 ? std::sqrt(variance) / mean : 0.0, cpu);
    std::fflush(stdout);
  }
  return 0;
}
