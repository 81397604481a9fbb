#pragma once
// The demo portal as a child process of a test, and plain HTTP requests to
// it made with curl, so that the tests see the portal as any client does.

#include <string>
#include <vector>

#include "support/Process.h"

class DemoPortal {
 public:
  // Starts the portal on system-chosen ports with `args` added (and `env`
  // entries "NAME=value") and waits until it has printed its settings.
  bool Start(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {});
  const std::string& Server() const { return m_server; }          // host:port
  const std::string& SessionServer() const { return m_session; }  // host:port
  std::string Url(const std::string& path) const { return "http://" + m_server + path; }
  // Reads what the portal has printed so far.
  const std::string& Output();
  ChildProcess& Process() { return m_process; }

 private:
  ChildProcess m_process;
  std::string m_server;
  std::string m_session;
};

struct HttpReply {
  int curlExit = -1;  // 0 when a reply came; 52 for a connection closed without one
  int status = 0;
  std::string headers;
  std::string body;
};

// GET (or what `curlArgs` make of it) of `url`. With `bodyPath` the body
// goes to that file and `body` stays empty.
HttpReply CurlRequest(const std::string& url, const std::vector<std::string>& curlArgs = {},
                      const std::string& bodyPath = "");
