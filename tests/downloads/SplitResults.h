#pragma once
// The split downloader's owner in tests: collects its results, which
// arrive on worker threads, with the cause at each; and a download of one
// file by a pool of workers, as the multi-file downloader starts one.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "downloads/CHttpSplitDownloader.h"
#include "downloads/CSplitWorkerPool.h"

class Results : public _IFromHttpSplitDownloader {
 public:
  void IFromHttpSplitDownloader_OnMessage(CHttpSplitDownloader* downloader,
                                          SplitResult code) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_codes.push_back(code);
    m_cause = downloader->Cause();
    m_changed.notify_all();
  }
  // The downloader's cause at the last result.
  StopCause Cause() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_cause;
  }
  // Waits until `count` results arrived; returns them.
  std::vector<int32_t> WaitFor(size_t count, int seconds = 60) {
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait_for(guard, std::chrono::seconds(seconds),
                       [&] { return m_codes.size() >= count; });
    return m_codes;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_codes.clear();
  }
  std::vector<int32_t> Codes() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_codes;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<int32_t> m_codes;
  StopCause m_cause = StopCause::kUnspecified;
};

// One file (`url` is host and path without scheme) with `workers`
// connections into `folder`; the results go to `owner`. `fresh`: nothing of
// it is on disk, as a check pass tells (SplitFile::fresh).
class OneFileDownload {
 public:
  void Start(Results* owner, const std::string& url, uint32_t address, const std::string& folder,
             uint32_t workers, const std::string& digest, uint64_t size,
             const std::string& sha256 = "", bool fresh = false) {
    std::vector<SplitFile> files = {{url, digest, size, sha256}};
    files[0].fresh = fresh;
    m_pool.Start(owner, std::move(files), address, folder, workers, workers);
  }
  void Reset() { m_pool.Reset(); }
  uint64_t GetBytesThisRun() const { return m_pool.GetBytesThisRun(); }
  bool IsRunning() const { return m_pool.IsRunning(); }
  void SetRandomSource(RandomSource random) { m_pool.SetRandomSource(std::move(random)); }

 private:
  CSplitWorkerPool m_pool;
};
