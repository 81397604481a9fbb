// vantexor-publish: prints the game information document of a folder of
// game files, so that an operator publishes a game by copying the folder
// to any static HTTP server that serves ranges. With --signatures it also
// writes the block signature of each file beside it, from which launchers
// holding an older copy fetch only the blocks that changed.

#include <cstdio>
#include <string>
#include <vector>

#include "base/CommandOptions.h"
#include "base/WorkerLimit.h"
#include "downloads/GamePublisher.h"
#include "platform/socket.h"

namespace {

constexpr const char* kProgram = "vantexor-publish";

const char* const kUsage =
    "usage: vantexor-publish [options] HOST FOLDER\n"
    "Prints the game information document of the game in FOLDER: one entry per\n"
    "regular file at its top level, in name order, with its length, digests and\n"
    "execute mark. HOST is the files host as the document gives it, ending with\n"
    "\"/\" (host[:port]/path/ or https://host[:port]/path/); each file's URL is HOST\n"
    "followed by its escaped name.\n"
    "  --id=N           the game id (default 0)\n"
    "  --workers=N      connections per file, 1 to 32 (default 4)\n"
    "  --unavailable    status N: the game may not be downloaded now\n"
    "  --ip=A.B.C.D     the download server's address, no name look-up\n"
    "  --signatures     write NAME.vxsig beside each file and name it in its entry,\n"
    "                   so that updates fetch only the changed blocks\n"
    "  --help, --version\n"
    "Exit status: 0 printed, 1 the folder cannot be published, 2 bad command line.\n";

}  // namespace

int main(int argc, char** argv) {
  PublishOptions publish;
  CommandOptions options(kProgram);
  options.Number("id", 0, UINT32_MAX,
                 [&](uint64_t n) { publish.gameId = static_cast<uint32_t>(n); });
  options.Number("workers", 1, kMaxWorkers,
                 [&](uint64_t n) { publish.workers = static_cast<uint32_t>(n); });
  options.Flag("unavailable", [&] { publish.available = false; });
  options.Value("ip", [&](const std::string& text) {
    uint32_t address = 0;
    publish.ip = text;
    return platform::ParseIpv4(text, address);
  });
  options.Flag("signatures", [&] { publish.signatures = true; });
  int finished = options.Finish(options.Parse({argv + 1, argv + argc}), kUsage);
  if (finished >= 0) return finished;
  if (options.Operands().size() != 2) {
    std::fputs(options.Refusal("a host and a folder are needed").c_str(), stderr);
    return 2;
  }
  publish.host = options.Operands()[0];
  publish.folder = options.Operands()[1];
  PublishResult result;
  std::string error;
  bool published = PublishGame(publish, result, error);
  for (const auto& note : result.notes) std::fprintf(stderr, "%s: %s\n", kProgram, note.c_str());
  if (!published) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return 1;
  }
  std::fputs(result.document.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
