#include "PortalOptions.h"

#include "platform/files.h"

#include <cstdlib>
#include <set>

namespace {

bool ToNumber(const std::string& text, uint64_t max, uint64_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (*end != '\0' || text[0] == '-' || v > max) return false;
  out = v;
  return true;
}

}  // namespace

std::string DefaultPortalWww() {
  std::string exe = platform::ExecutablePath();
  std::string installed = exe.substr(0, exe.rfind('/') + 1) + DEMO_PORTAL_INSTALLED_WWW;
  return platform::PathExists(installed + "/index.html") ? installed : DEMO_PORTAL_WWW;
}

const char* PortalUsage() {
  return "usage: vantexor-demo-portal [options]\n"
         "  --port=N              HTTP port on 127.0.0.1 (0: chosen by the system)\n"
         "  --session-port=N      session server port (0: chosen by the system)\n"
         "  --rate-limit=BYTES    bytes per second per connection for game files\n"
         "  --large-size=BYTES    size of the large demo game's file\n"
         "  --mid=TEXT --sid=TEXT cookie values of the start page\n"
         "  --www=DIR             folder of the launcher page's files\n"
         "  --launcher-exe=PATH   announce this launcher's digest as current\n"
         "  --update-exe=PATH     serve PATH as a newer launcher\n"
         "  --update-key=PATH     sign it with this private key (vantexor-update-signer;\n"
         "                        default: the build's demo key; empty: no signature)\n"
         "  --session-refuse=N    answer the session opening with status N\n"
         "  --session-stop-after=N  tell the launcher to stop after N speed reports\n"
         "  --fail=STAGE:N        fail the first N requests of a stage\n"
         "                        (start, start-nosid, config, config-bad, bg, page)\n"
         "  --hang-start          never answer the start page\n"
         "  --remote-page         the launcher page runs the commands POSTed to\n"
         "                        /vantexor/pagecommands.aspx (one query a line)\n"
         "  --quiet               no request log on standard output\n";
}

bool ParsePortalOptions(int argc, char** argv, PortalOptions& o, std::string& error) {
  static const std::set<std::string> kStages = {"start", "start-nosid", "config", "config-bad", "bg", "page"};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string name = arg, value;
    size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    uint64_t n = 0;
    auto number = [&](uint64_t max) {
      if (ToNumber(value, max, n)) return true;
      error = "bad number in " + arg;
      return false;
    };
    if (name == "--port") {
      if (!number(65535)) return false;
      o.port = static_cast<uint16_t>(n);
    } else if (name == "--session-port") {
      if (!number(65535)) return false;
      o.sessionPort = static_cast<uint16_t>(n);
    } else if (name == "--rate-limit") {
      if (!number(UINT64_MAX)) return false;
      o.rateLimit = n;
    } else if (name == "--large-size") {
      if (!number(1ull << 40) || n == 0) {
        error = "bad size in " + arg;
        return false;
      }
      o.largeSize = n;
    } else if (name == "--mid") {
      o.mid = value;
    } else if (name == "--sid") {
      o.sid = value;
    } else if (name == "--www") {
      o.www = value;
    } else if (name == "--launcher-exe") {
      o.launcherExe = value;
    } else if (name == "--update-exe") {
      o.updateExe = value;
    } else if (name == "--update-key") {
      o.updateKey = value;
    } else if (name == "--session-refuse") {
      if (!number(UINT32_MAX)) return false;
      o.sessionRefuse = static_cast<uint32_t>(n);
    } else if (name == "--session-stop-after") {
      if (!number(UINT32_MAX)) return false;
      o.sessionStopAfter = static_cast<uint32_t>(n);
    } else if (name == "--fail") {
      size_t colon = value.rfind(':');
      std::string stage = value.substr(0, colon);
      if (colon == std::string::npos || kStages.count(stage) == 0 ||
          !ToNumber(value.substr(colon + 1), UINT32_MAX, n)) {
        error = "bad failure plan " + arg;
        return false;
      }
      o.failures[stage] = static_cast<uint32_t>(n);
    } else if (name == "--hang-start") {
      o.hangStart = true;
    } else if (name == "--remote-page") {
      o.remotePage = true;
    } else if (name == "--quiet") {
      o.quiet = true;
    } else {
      error = "unknown option " + arg;
      return false;
    }
  }
  return true;
}
