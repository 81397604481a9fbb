/*
 * Turns the demo portal's command line into a PortalOptions and finds the folder of the launcher
 * page's files. ParsePortalOptions registers each option with a range or a callback that writes
 * straight into the caller's struct, then lets CommandOptions parse the arguments. Values that
 * need more than a range, such as a stage with a count, are checked in their callbacks, which
 * return false to refuse them. Stray arguments are refused here; other outcomes go to
 * CommandOptions::Finish together with the usage text.
 */
#include "PortalOptions.h"

#include "base/CommandOptions.h"
#include "platform/files.h"

#include <cstdio>
#include <set>

// Prefers the installed folder, found relative to the executable, and falls back to the path set
// at build time. The test is for index.html, so a folder without that page does not count as
// installed.
std::string DefaultPortalWww() {
  std::string exe = platform::ExecutablePath();
  // Keeps the path up to and including its last slash. Without a slash, rfind gives npos, npos + 1
  // wraps to 0, and the constant is used alone as a relative path.
  std::string installed = exe.substr(0, exe.rfind('/') + 1) + DEMO_PORTAL_INSTALLED_WWW;
  return platform::PathExists(installed + "/index.html") ? installed : DEMO_PORTAL_WWW;
}

// The text is kept by hand beside the registrations in ParsePortalOptions: an option, stage or
// limit changed there has to be changed here too.
const char* PortalUsage() {
  return "usage: vantexor-demo-portal [options]\n"
         "  --port=N              HTTP port on 127.0.0.1 (0: chosen by the system)\n"
         "  --session-port=N      session server port (0: chosen by the system)\n"
         "  --rate-limit=BYTES    bytes per second per connection for game files\n"
         "  --large-size=BYTES    size of the large demo game's file\n"
         "  --second-version=GID  serve version 2 of game GID (a few changed blocks per\n"
         "                        file); /vantexor/version.aspx?GID=G&v=1|2 switches\n"
         "                        (&rate=BYTES sets --rate-limit too)\n"
         "  --mid=TEXT --sid=TEXT cookie values of the start page\n"
         "  --www=DIR             folder of the launcher page's files\n"
         "  --launcher-exe=PATH   announce this launcher's digest as current\n"
         "  --update-exe=PATH     serve PATH as a newer launcher\n"
         "  --update-key=PATH     sign it with this private key (vantexor-update-signer;\n"
         "                        default: the build's demo key; empty: no signature)\n"
         "  --session-refuse=N    answer the session opening with status N\n"
         "  --session-stop-after=N  tell the launcher to stop after N speed reports\n"
         "  --fail=STAGE:N        fail the first N requests of a stage\n"
         "                        (start, start-nosid, config, config-bad, bg,\n"
         "                        bg-garbage, page, page-404, page-500)\n"
         "  --game-version=GID:V  the library lists game GID at version V (default 1.0)\n"
         "  --hang-start          never answer the start page\n"
         "  --page-redirect       the configured launcher page redirects (302) to the\n"
         "                        real one\n"
         "  --page-url=URL        configure URL as the launcher page instead\n"
         "  --remote-page         the launcher page runs the commands POSTed to\n"
         "                        /vantexor/pagecommands.aspx (one query a line)\n"
         "  --quiet               no request log on standard output\n"
         "  --body-framing=HOW    answers with a body (documents, images, game files)\n"
         "                        end as their Content-Length says (length, the\n"
         "                        default), come in chunks (chunked; HEAD then tells no\n"
         "                        length) or end with the connection's close (close)\n"
         "  --tls                 serve HTTPS with a certificate for 127.0.0.1 made at\n"
         "                        start by a CA of its own, whose certificate file is\n"
         "                        printed as VANTEXOR_CAFILE (the launcher's CAFILE)\n"
         "  --help, --version\n"
         "Options take their value as --name=VALUE or --name VALUE. Exit status:\n"
         "0 after SIGINT or SIGTERM, 1 when a server cannot start, 2 a bad option.\n";
}

// Fields of options that are not given keep what the caller put in `o`. Returns 2 for a stray
// argument, otherwise what Finish makes of the outcome.
int ParsePortalOptions(int argc, char** argv, PortalOptions& o) {
  // The stage names that `--fail` accepts. A name missing here is refused as a bad option, even if
  // the portal would know what to do with it.
  static const std::set<std::string> kStages = {"start",      "start-nosid", "config",
                                                "config-bad", "bg",          "bg-garbage",
                                                "page",       "page-404",    "page-500"};
  CommandOptions options("vantexor-demo-portal");
  // Makes a setter for one port field. It holds a reference, so `o` has to outlive the parsing;
  // the cast loses nothing because both ports are registered with a limit of 65535.
  auto port = [](uint16_t& field) {
    return [&field](uint64_t n) { field = static_cast<uint16_t>(n); };
  };
  // Makes a setter that accepts any text, the empty one included, which `--update-key` relies on.
  auto text = [](std::string& field) {
    return [&field](const std::string& value) {
      field = value;
      return true;
    };
  };
  options.Number("port", 0, 65535, port(o.port));
  options.Number("session-port", 0, 65535, port(o.sessionPort));
  options.Number("rate-limit", 0, UINT64_MAX, [&](uint64_t n) { o.rateLimit = n; });
  // From 1 byte to 1 TiB (2 to the power of 40). Zero is refused, so the large game's file has
  // content.
  options.Number("large-size", 1, 1ull << 40, [&](uint64_t n) { o.largeSize = n; });
  options.Value("second-version", text(o.secondVersion));
  options.Value("mid", text(o.mid));
  options.Value("sid", text(o.sid));
  options.Value("www", text(o.www));
  options.Value("launcher-exe", text(o.launcherExe));
  options.Value("update-exe", text(o.updateExe));
  options.Value("update-key", text(o.updateKey));  // empty: no signature
  // The upper limit is what keeps the cast to 32 bits lossless, here and for the next option.
  options.Number("session-refuse", 0, UINT32_MAX,
                 [&](uint64_t n) { o.sessionRefuse = static_cast<uint32_t>(n); });
  options.Number("session-stop-after", 0, UINT32_MAX,
                 [&](uint64_t n) { o.sessionStopAfter = static_cast<uint32_t>(n); });
  // Takes STAGE:N, so "config-bad:3" stores 3 under "config-bad". Options for different stages add
  // up; a repeated stage replaces its earlier count.
  options.Value("fail", [&](const std::string& value) {
    size_t colon = value.rfind(':');
    uint64_t n = 0;
    // The stage is looked up before the number is parsed, and nothing is stored unless both are
    // good.
    if (colon == std::string::npos || kStages.count(value.substr(0, colon)) == 0 ||
        !ParseDecimal(value.substr(colon + 1), 0, UINT32_MAX, &n)) {
      return false;
    }
    o.failures[value.substr(0, colon)] = static_cast<uint32_t>(n);
    return true;
  });
  // Splits at the first colon, so "1002:2.0:b" gives game 1002 the version "2.0:b". Both sides
  // need text: ":1.0" and "1002:" are refused. The game itself is not looked up, so an unknown GID
  // passes.
  options.Value("game-version", [&](const std::string& value) {
    size_t colon = value.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == value.size()) return false;
    o.gameVersions[value.substr(0, colon)] = value.substr(colon + 1);
    return true;
  });
  options.Flag("hang-start", [&] { o.hangStart = true; });
  options.Flag("page-redirect", [&] { o.pageRedirect = true; });
  options.Value("page-url", text(o.pageUrl));
  options.Flag("remote-page", [&] { o.remotePage = true; });
  options.Flag("quiet", [&] { o.quiet = true; });
  options.Flag("tls", [&] { o.tls = true; });
  options.Value("body-framing", [&](const std::string& value) {
    // Exact, lower-case words only; a refused value leaves the field as it was.
    if (value != "length" && value != "chunked" && value != "close") return false;
    o.bodyFraming = value;
    return true;
  });
  CommandOptions::Outcome outcome = options.Parse({argv + 1, argv + argc});
  // The portal takes no operands. They are looked at only when the outcome is to run, so another
  // outcome reaches Finish even with stray arguments present.
  if (outcome == CommandOptions::Outcome::kRun && !options.Operands().empty()) {
    // Names the first stray argument only, on standard error.
    std::fputs(options.Refusal("unexpected argument '" + options.Operands().front() + "'").c_str(),
               stderr);
    return 2;
  }
  return options.Finish(outcome, PortalUsage());
}
