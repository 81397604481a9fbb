// Driver of the HTTP benchmark.
//   vantexor_bench_http get URL FILE [PIECE]   GetFile of the whole resource into FILE
//   vantexor_bench_http post URL               Post of a short form, the answer kept in
//                                              memory; prints the result
//   vantexor_bench_http measure COMMAND...     runs COMMAND and prints its wall time,
//                                              CPU seconds (user + system) and peak RSS
// Measuring every contender through the same "measure" keeps the figures
// comparable.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "http/CIHttpSession.h"

namespace {

int Get(const std::string& url, const std::string& path, int piece) {
  CBFile file;
  if (!file.Create(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL)) {
    std::fprintf(stderr, "cannot create %s\n", path.c_str());
    return 2;
  }
  CIHttpSession http;
  if (piece > 0) http.SetBodyPiece(piece);
  int32_t result = http.GetFile(url, "", file, 0, 0, nullptr);
  if (result != 0) {
    std::fprintf(stderr, "GetFile gave %d\n", result);
    return 1;
  }
  return 0;
}

int Post(const std::string& url) {
  CIHttpSession http;
  ByteBuffer answer;
  std::printf("Post gave %d\n", http.Post(url, "", "A=1", answer));
  return 0;
}

int Measure(char** command) {
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    execvp(command[0], command);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return 2;
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::printf("wall=%.3f cpu=%.3f user=%.3f sys=%.3f rss_kib=%ld status=%d\n", wall, cpu,
              static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6,
              static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6,
              usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 3 && args[0] == "get") {
    return Get(args[1], args[2], args.size() > 3 ? std::atoi(args[3].c_str()) : 0);
  }
  if (args.size() == 2 && args[0] == "post") return Post(args[1]);
  if (args.size() >= 2 && args[0] == "measure") return Measure(argv + 2);
  std::fprintf(stderr, "usage: %s get URL FILE [PIECE] | post URL | measure COMMAND...\n", argv[0]);
  return 2;
}
