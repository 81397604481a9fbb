/*
 * Runs the demo portal as a child process, reads its addresses out of the NAME=value lines it
 * prints, and makes HTTP requests by running curl. A portal's CA path is also kept in a variable
 * of this file, so that CurlRequest can verify https servers without being handed the portal.
 * Start has to return true before the addresses are of use.
 */
#include "support/DemoPortal.h"

#include <cstdlib>

#include "support/TempDir.h"

namespace {

// The CA of the last portal started with --tls, for curl's https requests.
std::string g_demoCaFile;

std::string Setting(const std::string& out, const std::string& name) {
  size_t at = out.find(name + "=");
  if (at == std::string::npos) return "";
  size_t start = at + name.size() + 1;
  // Without a newline after the value the length is huge and substr stops at the end of the
  // output.
  return out.substr(start, out.find('\n', start) - start);
}

}  // namespace

bool DemoPortal::Start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> argv = {VANTEXOR_DEMO_PORTAL};
  argv.insert(argv.end(), args.begin(), args.end());
  if (!m_process.Start(argv, env)) return false;
  // At most 200 waits of 50 ms, about ten seconds; when they run out, the check of the two
  // addresses below decides the result.
  for (int i = 0; i < 200 && m_process.Out().find("ready\n") == std::string::npos; ++i) {
    if (m_process.Wait(50)) return false;  // ended before it was ready
  }
  m_server = Setting(m_process.Out(), "VANTEXOR_SERVER");
  m_session = Setting(m_process.Out(), "VANTEXOR_SESSION_SERVER");
  m_caFile = Setting(m_process.Out(), "VANTEXOR_CAFILE");
  if (!m_caFile.empty()) g_demoCaFile = m_caFile;
  return !m_server.empty() && !m_session.empty();
}

const std::string& DemoPortal::Output() {
  m_process.Wait(20);
  return m_process.Out();
}

HttpReply CurlRequest(const std::string& url, const std::vector<std::string>& curlArgs,
                      const std::string& bodyPath) {
  TempDir dir;
  std::vector<std::string> argv = {"/usr/bin/curl",
                                   "-s",
                                   "--max-time",
                                   "60",
                                   "-D",
                                   dir / "headers",
                                   "-o",
                                   bodyPath.empty() ? dir / "body" : bodyPath};
  if (url.rfind("https://", 0) == 0 && !g_demoCaFile.empty())
    argv.insert(argv.end(), {"--cacert", g_demoCaFile});
  argv.insert(argv.end(), curlArgs.begin(), curlArgs.end());
  argv.push_back(url);
  ChildProcess curl;
  HttpReply reply;
  // Curl's own limit of 60 s normally strikes first and shows in its exit code; a failed start or
  // 90 s without an end leaves curlExit at -1.
  if (!curl.Start(argv) || !curl.Wait(90000)) return reply;
  reply.curlExit = curl.ExitCode();
  reply.headers = ReadFileBytes(dir / "headers");
  if (bodyPath.empty()) reply.body = ReadFileBytes(dir / "body");
  // The status follows the 9 characters of "HTTP/1.1 ", so "HTTP/1.1 404 Not Found" gives 404;
  // another protocol version leaves it 0.
  if (reply.headers.rfind("HTTP/1.1 ", 0) == 0) reply.status = std::atoi(reply.headers.c_str() + 9);
  return reply;
}
