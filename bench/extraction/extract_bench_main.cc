// Runs one extraction job over the archives named on the command line into
// a destination folder, the way the launcher does, and prints its result
// and the time it took.
//
//   extract_bench DEST ARCHIVE...

#include <chrono>
#include <cstdio>
#include <thread>

#include "extraction/CExtrZip.h"

namespace {

// Counts notifications; the launcher only posts them on.
class CountingTarget final : public IFromExtrZip {
 public:
  void OnExtrZipMessage(ExtrZipMessage kind) override {
    if (kind == ExtrZipMessage::kProgress) ++m_progress;
  }
  uint64_t Progress() const { return m_progress; }

 private:
  uint64_t m_progress = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DEST ARCHIVE...\n", argv[0]);
    return 2;
  }
  std::vector<std::string> archives(argv + 2, argv + argc);
  CExtrZip job;
  CountingTarget target;
  auto start = std::chrono::steady_clock::now();
  if (!job.Extract(archives, argv[1], &target)) return 2;
  while (job.IsAlive()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  uint64_t current = 0;
  uint64_t total = 0;
  job.GetProgress(current, total);
  std::printf("result %d state %d bytes %llu of %llu progress calls %llu seconds %.3f\n",
              static_cast<int>(job.Result()), static_cast<int>(job.State()),
              static_cast<unsigned long long>(current), static_cast<unsigned long long>(total),
              static_cast<unsigned long long>(target.Progress()), seconds);
  return job.Result() == ExtractResult::kOk ? 0 : 1;
}
