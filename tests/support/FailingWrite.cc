/*
 * Lowers the soft file size limit of the process and counts the SIGXFSZ signals that refused
 * writes raise; the saved limit and handler are globals, so objects must not overlap.
 */
#include "support/FailingWrite.h"

#include <sys/resource.h>

#include <atomic>
#include <csignal>

namespace {
rlimit g_saved{};
std::atomic<bool> g_once{true};
std::atomic<int> g_hits{0};
struct sigaction g_savedAction {};

// The kernel raises SIGXFSZ on the writing thread as it refuses the write.
void OnRefused(int) {
  if (g_hits.fetch_add(1) == 0 && g_once.load()) setrlimit(RLIMIT_FSIZE, &g_saved);
}
}  // namespace

FailingWrite::FailingWrite(uint64_t offset, bool once) {
  g_hits.store(0);
  g_once.store(once);
  getrlimit(RLIMIT_FSIZE, &g_saved);
  struct sigaction action {};
  action.sa_handler = OnRefused;
  sigemptyset(&action.sa_mask);
  // The handler goes in before the limit drops, since the default action of SIGXFSZ ends the
  // process.
  sigaction(SIGXFSZ, &action, &g_savedAction);
  rlimit lowered = g_saved;
  lowered.rlim_cur = static_cast<rlim_t>(offset);
  setrlimit(RLIMIT_FSIZE, &lowered);
}

FailingWrite::~FailingWrite() {
  setrlimit(RLIMIT_FSIZE, &g_saved);
  sigaction(SIGXFSZ, &g_savedAction, nullptr);
}

int FailingWrite::Hits() const {
  return g_hits.load();
}
