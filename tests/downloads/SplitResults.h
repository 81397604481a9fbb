#pragma once
// The split downloader's owner in tests: collects its results, which
// arrive on worker threads, with the cause at each.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "downloads/CHttpSplitDownloader.h"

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
