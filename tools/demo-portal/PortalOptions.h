#pragma once
// The demo portal's command-line options, and the failure plan that lets
// tests make each start-up stage fail a given number of times.

#include <cstdint>
#include <map>
#include <string>

// The launcher page's files: those installed beside the portal's program
// (share/vantexor/demo-portal/www below the prefix) when there are any,
// else the source tree's.
std::string DefaultPortalWww();

struct PortalOptions {
  uint16_t port = 0;         // 0: chosen by the system
  uint16_t sessionPort = 0;  // 0: chosen by the system
  uint64_t rateLimit = 0;    // bytes per second per connection, 0: none
  uint64_t largeSize = 256ull << 20;
  std::string secondVersion;  // the game (GID) served in its version 2 from the start
  std::string mid = "1000001";
  std::string sid;  // random when empty
  std::string www = DefaultPortalWww();
  std::string launcherExe;  // its digest is announced as current: no update
  std::string updateExe;    // served as the newer launcher
  // Private key file the update is signed with, its signature served at
  // ".sig"; the build's demo key unless "--update-key=" names another or none.
  std::string updateKey = DEMO_UPDATE_KEY;
  uint32_t sessionRefuse = 0;     // status answered to the opening message
  uint32_t sessionStopAfter = 0;  // speed reports before the server says stop
  bool hangStart = false;         // the start page never answers
  bool pageRedirect = false;      // the configured launcher page redirects to the real one
  std::string pageUrl;            // another launcher page address for the configuration
  bool remotePage = false;        // the launcher page runs commands queued at the portal
  bool quiet = false;
  bool tls = false;  // HTTPS with a certificate made at start
  // How answers with a body are framed: "length" (Content-Length),
  // "chunked" or "close" (ended by closing the connection).
  std::string bodyFraming = "length";
  // Stage name -> number of its first requests that fail: "start" (page
  // without cookies), "start-nosid" (lower-case mid, no SID), "config"
  // (status 503), "config-bad" (unreadable document), "bg" (status 503),
  // "bg-garbage" (status 200 with bytes that are no picture), "page"
  // (launcher page that clears the cookies).
  std::map<std::string, uint32_t> failures;
  // Game identifier -> the version the library page is told ("1.0" else).
  std::map<std::string, std::string> gameVersions;
};

// Parses argv. -1 to go on; else the exit status, after the usage or the
// version (0) or the one line refusing a bad option (2) was printed.
int ParsePortalOptions(int argc, char** argv, PortalOptions& options);
const char* PortalUsage();
