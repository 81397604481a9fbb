#pragma once
// The page's game tools besides the download: a verify or a removal of a
// game waits for the game's information, one at a time, and a verify's
// check pass reports to its own small owner.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "controller/ControllerFaces.h"
#include "controller/LauncherStatus.h"
#include "downloads/CMultiFileDownloader.h"
#include "downloads/_IFromMultiFileDownloader.h"

class CCommandTable;
class CGameInfo;
class CHttpWorkData;
class DownloadSession;
namespace platform {
class MessageTarget;
}

enum class GameTool : uint32_t { kVerify, kRemove };

struct GameToolRequest {
  GameTool tool = GameTool::kVerify;
  std::string id;
  std::string gid;
  uint16_t request = 0;   // the number its game information request carries
  bool checking = false;  // a verify whose check pass runs
};

// Hands the end of a check-only pass to `done`, on the user-interface
// thread.
class GameCheckOwner : public _IFromMultiFileDownloader {
 public:
  explicit GameCheckOwner(std::function<void()> done) : m_done(std::move(done)) {}
  void IFromMultiFileDownloader_OnMessage(CMultiFileDownloader*, MultiFileMessage kind,
                                          SplitResult) override {
    if (kind == kMultiFileChecked) m_done();
  }

 private:
  std::function<void()> m_done;
};

// getDiskSpace, downloadVerify and downloadRemove: the free space of the
// download folder, and a game's files checked or removed there without a
// download. User-interface thread.
class GameTools {
 public:
  GameTools(PageEvents& events, Requests& requests, const DownloadSession& downloads,
            LauncherStatus& status);
  ~GameTools();
  GameTools(const GameTools&) = delete;
  GameTools& operator=(const GameTools&) = delete;

  void RegisterCommands(CCommandTable& commands);
  // A verify or a removal waits for its game information or runs.
  bool Busy() const { return m_gameTool.has_value(); }
  // Kind 218.
  void OnGameToolInfo(CHttpWorkData& item);

 private:
  void RequestGameToolInfo(GameTool tool, const std::string& id, const std::string& gid);
  void StartVerify(const CGameInfo& info);
  void OnVerifyChecked();
  void SendVerifyProgress();
  void RemoveGame(const CGameInfo& info);
  void EndGameTool(const std::string& result, const std::string& data);

  PageEvents& m_events;
  Requests& m_requests;
  const DownloadSession& m_downloads;
  LauncherStatus& m_status;
  // The request waiting or running, and a verify's check pass with its
  // progress ticks.
  std::optional<GameToolRequest> m_gameTool;
  uint16_t m_nGameToolRequest = 0;
  uint32_t m_nVerifyReported = 0;
  GameCheckOwner m_clGameCheckOwner{[this] { OnVerifyChecked(); }};
  CMultiFileDownloader m_clGameCheck;
  std::unique_ptr<platform::MessageTarget> m_pVerifyTicker;
};
