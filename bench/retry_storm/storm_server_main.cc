// The download host of the retry-storm benchmark: serves one file on
// 127.0.0.1 with HEAD and Range requests, slowly at first (so that every
// download has started), then fails for the length of an outage, then
// serves at full speed. During the outage it answers every request with
// 503 (mode "503"), with 503 and "Retry-After: 10" (mode "503ra"), or
// refuses connections by closing its listening socket (mode "refused").
// It counts the requests it reads in each second and prints the phase
// times (seconds since 1970) and those counts as one line of JSON when it
// gets SIGTERM or SIGINT.
//
//   vantexor_bench_storm_server FILE MODE SLOW_SECONDS OUTAGE_SECONDS SLOW_BYTES_PER_SECOND

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::system_clock;

// The mode, file, size, phase times and slow rate are set by main before it starts a thread and
// only read afterwards, so they need no lock.
std::string g_mode;
int g_file = -1;
uint64_t g_size = 0;
double g_start = 0, g_outageStart = 0, g_outageEnd = 0;
uint64_t g_slowRate = 0;
uint16_t g_port = 0;
// Is -1 while nothing listens; AcceptLoop then idles and polls this value until Timeline stores a
// new socket.
std::atomic<int> g_listen{-1};
// Guards g_open and g_perSecond, which the connection threads share with the accept loop, Timeline
// and main.
std::mutex g_lock;
std::set<int> g_open;
std::map<long, uint64_t> g_perSecond;  // second since the start -> requests
std::atomic<bool> g_quit{false};

double Now() {
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

enum class Phase { kSlow, kOutage, kHealthy };
// The phase follows from the clock alone, so threads agree on it without signalling. With 5 slow
// seconds and an outage of 10, second 5 is already outage and second 15 is already healthy.
Phase PhaseAt(double t) {
  if (t < g_outageStart) return Phase::kSlow;
  return t < g_outageEnd ? Phase::kOutage : Phase::kHealthy;
}

bool SendAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; the default SIGPIPE
    // would end the whole server. send may take only part of the data, hence the loop.
    ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Sends the bytes from first up to, but not including, end. The phase is looked up before each
// piece, so a transfer under way breaks off when the outage begins; the false return makes Serve
// close the connection short of the promised Content-Length.
bool SendBody(int fd, uint64_t first, uint64_t end) {
  char buffer[16384];
  while (first < end) {
    Phase phase = PhaseAt(Now());
    if (phase == Phase::kOutage) return false;
    size_t piece = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, end - first));
    ssize_t got = ::pread(g_file, buffer, piece, static_cast<off_t>(first));
    if (got <= 0 || !SendAll(fd, buffer, static_cast<size_t>(got))) return false;
    first += static_cast<uint64_t>(got);
    if (phase == Phase::kSlow && g_slowRate != 0) {
      // Each connection paces itself, so the slow rate holds per connection and not for the server
      // as a whole. At 65536 bytes per second a full piece of 16384 bytes is followed by a pause
      // of 250000 microseconds.
      std::this_thread::sleep_for(std::chrono::microseconds(got * 1000000 / g_slowRate));
    }
  }
  return true;
}

void Serve(int fd) {
  std::string pending;
  for (;;) {
    size_t end;
    // One recv may bring part of a request or several at once. Bytes after the blank line stay in
    // pending and begin the next request on the same connection.
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      char chunk[4096];
      ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0 || pending.size() > 65536) goto done;
      pending.append(chunk, static_cast<size_t>(got));
    }
    std::string request = pending.substr(0, end);
    pending.erase(0, end + 4);
    double now = Now();
    {
      std::lock_guard<std::mutex> guard(g_lock);
      // Counted before the phase is checked, so requests answered with 503 are included. A request
      // 12.7 seconds after the start falls under key 12.
      ++g_perSecond[static_cast<long>(now - g_start)];
    }
    if (PhaseAt(now) == Phase::kOutage) {
      std::string head = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n";
      if (g_mode == "503ra") head += "Retry-After: 10\r\n";
      head += "\r\n";
      if (!SendAll(fd, head.data(), head.size())) break;
      // The empty 503 leaves the connection open, so a client can retry on it without connecting
      // again.
      continue;
    }
    bool isHead = request.compare(0, 5, "HEAD ") == 0;
    // Both ends are inclusive, as in the Range header; main refuses an empty file, so g_size - 1
    // cannot wrap.
    uint64_t first = 0, last = g_size - 1;
    bool ranged = false;
    size_t at = request.find("\r\nRange: bytes=");
    if (at != std::string::npos) {
      ranged = true;
      // 15 is the length of the text searched for, line break included, so p points at the first
      // digit.
      const char* p = request.c_str() + at + 15;
      char* stop = nullptr;
      first = std::strtoull(p, &stop, 10);
      // An open range such as "100-" keeps last at the file's end. For a file of 1000 bytes,
      // "900-5000" is cut to 900-999 and gives a Content-Length of 100.
      if (*stop == '-' && stop[1] >= '0' && stop[1] <= '9')
        last = std::strtoull(stop + 1, nullptr, 10);
      if (last >= g_size) last = g_size - 1;
    }
    std::string head;
    if (ranged) {
      head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" +
             std::to_string(last) + "/" + std::to_string(g_size) +
             "\r\nContent-Length: " + std::to_string(last - first + 1) + "\r\n\r\n";
    } else {
      head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(g_size) + "\r\n\r\n";
    }
    if (!SendAll(fd, head.data(), head.size())) break;
    if (!isHead && !SendBody(fd, first, last + 1)) break;
  }
done : {
  // The descriptor leaves g_open before it is closed. In the other order the system could reuse
  // the number and Timeline would shut down an unrelated connection.
  std::lock_guard<std::mutex> guard(g_lock);
  g_open.erase(fd);
}
  ::close(fd);
}

// On the first call g_port is 0 and the system picks a free port, which getsockname reads back.
// The call after a "refused" outage binds that same port again, so clients find the server where
// it was.
int Listen() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // SO_REUSEADDR lets the second bind succeed although connections of the first listener may still
  // linger in TIME_WAIT.
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(g_port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 4096) != 0) {
    std::perror("listen");
    std::exit(1);
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  g_port = ntohs(address.sin_port);
  return fd;
}

void AcceptLoop() {
  while (!g_quit.load()) {
    int listener = g_listen.load();
    if (listener < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    pollfd p{listener, POLLIN, 0};
    // The 50 ms timeout lets the loop notice g_quit and a listener taken away by Timeline.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard<std::mutex> guard(g_lock);
      // Inserted before the thread starts, so that Serve's erase cannot run first and leave a
      // stale entry behind.
      g_open.insert(fd);
    }
    std::thread(Serve, fd).detach();
  }
}

// Drops every open connection at the outage's start; in mode "refused"
// also stops listening until its end.
void Timeline() {
  while (!g_quit.load() && Now() < g_outageStart)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // Shutdown wakes a thread blocked in recv or send but leaves the descriptor open; closing it
    // remains Serve's job.
    for (int fd : g_open) ::shutdown(fd, SHUT_RDWR);
  }
  if (g_mode != "refused") return;
  // Clearing g_listen first keeps new rounds of the accept loop off the socket; the pause then
  // outlasts a poll already begun.
  int listener = g_listen.exchange(-1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the accept loop lets go
  ::close(listener);
  while (!g_quit.load() && Now() < g_outageEnd)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  g_listen.store(Listen());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s FILE MODE SLOW_SECONDS OUTAGE_SECONDS SLOW_BYTES_PER_SECOND\n",
                 argv[0]);
    return 2;
  }
  g_file = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (g_file < 0 || ::fstat(g_file, &st) != 0 || st.st_size == 0) {
    std::perror(argv[1]);
    return 1;
  }
  g_size = static_cast<uint64_t>(st.st_size);
  g_mode = argv[2];
  if (g_mode != "503" && g_mode != "503ra" && g_mode != "refused") {
    std::fprintf(stderr, "mode: 503, 503ra or refused\n");
    return 2;
  }
  g_slowRate = std::strtoull(argv[5], nullptr, 10);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  // Blocked before any thread exists, so the threads inherit the mask and the signals wait for
  // sigwait below.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  g_listen.store(Listen());
  g_start = Now();
  g_outageStart = g_start + std::atof(argv[3]);
  g_outageEnd = g_outageStart + std::atof(argv[4]);
  // The port is printed and flushed at once, since whoever started the server needs it to connect.
  std::printf("{\"port\": %u}\n", g_port);
  std::fflush(stdout);
  std::thread acceptor(AcceptLoop);
  std::thread timeline(Timeline);
  int signal = 0;
  sigwait(&signals, &signal);
  g_quit.store(true);
  timeline.join();
  acceptor.join();
  // Held until the process ends, so connection threads cannot change the counts while they are
  // printed.
  std::lock_guard<std::mutex> guard(g_lock);
  std::printf("{\"start\": %.3f, \"outage_start\": %.3f, \"outage_end\": %.3f, \"per_second\": {",
              g_start, g_outageStart, g_outageEnd);
  bool firstEntry = true;
  for (const auto& [second, count] : g_perSecond) {
    std::printf("%s\"%ld\": %llu", firstEntry ? "" : ", ", second,
                static_cast<unsigned long long>(count));
    firstEntry = false;
  }
  std::printf("}}\n");
  std::fflush(stdout);
  std::_Exit(0);  // connection threads may still be in a send
}
