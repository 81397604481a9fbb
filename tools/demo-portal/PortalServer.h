#pragma once
// The demo portal's HTTP side on libsoup 3: start page with the MID and SID
// cookies, configuration document, background image, launcher page, game
// information and game files (with Range requests and an optional rate limit
// per connection), the log page and a few pages for tests and people to
// look inside. Everything runs on the GLib main loop's thread.

#include <libsoup/soup.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "GameCatalog.h"
#include "PortalOptions.h"
#include "SessionServer.h"
#include "SkinImage.h"

class PortalServer {
 public:
  PortalServer(const PortalOptions& options, SessionServer& session);
  ~PortalServer();
  PortalServer(const PortalServer&) = delete;
  PortalServer& operator=(const PortalServer&) = delete;

  // Listens on 127.0.0.1; returns the port, 0 on failure.
  uint16_t Listen(std::string& error);
  // Host name with port, as the launcher's VANTEXOR_SERVER setting takes it
  // ("https://" before it with --tls).
  std::string HostPort() const;
  // The CA certificate file a client trusts with --tls ("" without).
  const std::string& CaFile() const { return m_caFile; }
  const std::string& Mid() const { return m_options.mid; }
  void SetSessionPort(uint16_t port) { m_sessionPort = port; }

 private:
  static void OnRequest(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query,
                        gpointer self);
  void Handle(SoupServerMessage* msg, const std::string& path, GHashTable* query);
  // True when the next request of `stage` is to fail (counts it).
  bool ShouldFail(const std::string& stage);

  void StartPage(SoupServerMessage* msg);
  void ConfigDocument(SoupServerMessage* msg);
  void SkinPicture(SoupServerMessage* msg);
  void LauncherFile(SoupServerMessage* msg, const std::string& name);
  void GameInfo(SoupServerMessage* msg, GHashTable* query);
  void GameFile(SoupServerMessage* msg, const std::string& rest);
  void LibraryList(SoupServerMessage* msg);
  void LogPage(SoupServerMessage* msg);
  void SessionPage(SoupServerMessage* msg, GHashTable* query);
  void UpdateFile(SoupServerMessage* msg);
  void UpdateSignature(SoupServerMessage* msg);
  void CommandFallback(SoupServerMessage* msg);
  void RequestList(SoupServerMessage* msg);
  void PageEvents(SoupServerMessage* msg);
  void PageCommands(SoupServerMessage* msg);

  void SetCookies(SoupServerMessage* msg, bool clear);
  void VersionPage(SoupServerMessage* msg, GHashTable* query);
  void ServedPage(SoupServerMessage* msg, GHashTable* query);
  const DemoFile& SignatureOf(const DemoFile& file);
  // `rateLimit`: bytes per second, 0 for as fast as the connection goes;
  // `count`: the body's bytes are added to the served game bytes.
  void ServeFile(SoupServerMessage* msg, const DemoFile& file, const char* type,
                 uint64_t rateLimit = 0, bool count = false);
  std::string Url(const std::string& path) const;  // "http[s]://host:port" + path
  // The certificate of --tls and its CA's file; false with `error`.
  bool MakeCertificate(GTlsCertificate*& certificate, std::string& error);

  PortalOptions m_options;
  SessionServer& m_session;
  GameCatalog m_catalog;
  // The whole-file SHA-256 of each file, made at its first game
  // information (the large file takes a moment); loop thread only.
  std::map<const DemoFile*, std::string> m_sha256;
  // Each file's block signature, made when first asked for.
  std::map<const DemoFile*, DemoFile> m_signatures;
  // The games served in their version 2.
  std::set<std::string> m_second;
  // Body bytes of game files (signatures included) handed to connections.
  uint64_t m_nServedBytes = 0;
  uint64_t m_nServedRequests = 0;
  SkinLayout m_layout;
  DemoFile m_skin;
  DemoFile m_launcher;              // the launcher announced as current ("md5", "src")
  std::string m_launcherSignature;  // its signature's base64 text, empty: none served
  SoupServer* m_server = nullptr;
  uint16_t m_port = 0;
  std::string m_caFile;
  std::string m_caFolder;
  uint16_t m_sessionPort = 0;
  std::map<std::string, uint32_t> m_stageRequests;
  std::vector<std::string> m_reports;
  std::vector<std::string> m_requests;
  std::vector<std::string> m_pageEvents;    // "result\tid\tevent\tdata", escaped
  std::vector<std::string> m_pageCommands;  // queued for the page, one query each
  std::vector<SoupServerMessage*> m_hung;   // start pages never answered
};
