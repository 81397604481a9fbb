// The page commands getDiskSpace, downloadVerify and downloadRemove: the
// free space of the download folder, and a game's files checked or removed
// there without a download. One verify or removal at a time, and none while
// a download is being prepared or runs (a removal of another game may run
// beside a download, when no file name is shared).

#include <set>

#include "base/Trace.h"
#include "bridge/CCommandTable.h"
#include "controller/DownloadSession.h"
#include "controller/GameTools.h"
#include "documents/CGameInfo.h"
#include "downloads/DownloadEventTexts.h"
#include "downloads/DownloadFileNames.h"
#include "downloads/InstalledGame.h"
#include "http/CBSocket.h"
#include "http/CHttpWorkData.h"
#include "platform/files.h"
#include "platform/uiloop.h"
#include "system/DownloadFolder.h"

namespace {

// The ticker's period: it sends an event only when the file count has moved, so at most about five
// a second reach the page.
constexpr uint32_t kVerifyTickMs = 200;

const char* ToolCommand(GameTool tool) {
  return tool == GameTool::kVerify ? "downloadVerify" : "downloadRemove";
}

}  // namespace

GameTools::GameTools(PageEvents& events, Requests& requests, const DownloadSession& downloads,
                     LauncherStatus& status)
    : m_events(events), m_requests(requests), m_downloads(downloads), m_status(status) {}

// Defined here because the header only forward-declares platform::MessageTarget, and the
// unique_ptr member needs the full type to delete it.
GameTools::~GameTools() = default;

void GameTools::RegisterCommands(CCommandTable& commands) {
  // Result "1" means there is no download folder to measure, "2" that the disk gave no figures,
  // and "0" carries free and total bytes.
  commands.Register("getDiskSpace", [this](const CommandArgs& args) {
    CheckDownloadFolder(m_status.downloadFolder);
    if (m_status.downloadFolder.empty()) {
      m_events.SendPageEvent("1", args.Id(), "getDiskSpace", "");
      return;
    }
    int64_t free = platform::FreeDiskBytes(m_status.downloadFolder);
    int64_t total = platform::TotalDiskBytes(m_status.downloadFolder);
    // Tested while still signed: after the casts below, -1 would become a huge unsigned size.
    if (free < 0 || total < 0) {
      m_events.SendPageEvent("2", args.Id(), "getDiskSpace", "");
      return;
    }
    m_events.SendPageEvent(
        "0", args.Id(), "getDiskSpace",
        DiskSpaceText(static_cast<uint64_t>(free), static_cast<uint64_t>(total)));
  });
  commands.Register("downloadVerify", [this](const CommandArgs& args) {
    RequestGameToolInfo(GameTool::kVerify, args.Id(), args.Param("GID"));
  });
  commands.Register("downloadRemove", [this](const CommandArgs& args) {
    RequestGameToolInfo(GameTool::kRemove, args.Id(), args.Param("GID"));
  });
}

// Answers a refusal at once; otherwise records the request and asks for the game's information,
// and the work goes on in OnGameToolInfo.
void GameTools::RequestGameToolInfo(GameTool tool, const std::string& id, const std::string& gid) {
  const char* command = ToolCommand(tool);
  // True from preparation onwards. While game 7 downloads, a removal of 7 and a verify of any game
  // are refused, but a removal of 8 may go on.
  bool downloading = m_status.Downloading();
  // A verify waits for every download; a removal only for its own game's.
  bool refused = Busy() || m_status.folderBusy ||
                 (m_status.state != LauncherState::kReady && !downloading) ||
                 (downloading && (tool == GameTool::kVerify || gid == m_status.gid));
  if (refused) {
    m_events.SendPageEvent("1", id, command, "");
    return;
  }
  CheckDownloadFolder(m_status.downloadFolder);
  if (m_status.downloadFolder.empty()) {
    m_events.SendPageEvent("2", id, command, "");
    return;
  }
  Trace("CVantexorDlg::RequestGameToolInfo %s", command);
  // Wraps from 65535 to 0; it only has to tell this request's answer from an earlier one's.
  m_nGameToolRequest = static_cast<uint16_t>(m_nGameToolRequest + 1);
  // From here Busy() holds, until EndGameTool clears the record.
  m_gameTool = GameToolRequest{tool, id, gid, m_nGameToolRequest, false};
  m_requests.RequestHttp(WorkKind::kGameToolInfo, m_nGameToolRequest,
                         m_downloads.GameInfoUrlFor(gid));
}

void GameTools::OnGameToolInfo(CHttpWorkData& item) {
  const uint16_t param = item.Param();
  // This test comes first because everything below, EndGameTool included, dereferences m_gameTool.
  // An answer with another number, or one arriving once the check pass runs, is dropped.
  if (!m_gameTool || m_gameTool->request != param || m_gameTool->checking) return;
  if (item.m_nResult < 0) {
    // The enum's number is sent as decimal text, here "10".
    EndGameTool(std::to_string(static_cast<uint32_t>(DownloadEndCode::kRequestFailed)), "");
    return;
  }
  std::string text(item.m_response.begin(), item.m_response.end());
  CGameInfo info;
  if (!info.ReadWithoutLookup(text.c_str())) {
    EndGameTool(std::to_string(static_cast<uint32_t>(DownloadEndCode::kUnreadable)), "");
    return;
  }
  // Nothing is fetched: the download host is never looked up.
  if (info.m_dwAddress == 0) info.m_dwAddress = kResolveAtConnect;
  if (info.m_bNotAvailable != 0) {
    EndGameTool(std::to_string(static_cast<uint32_t>(DownloadEndCode::kNotAvailable)), "");
    return;
  }
  if (m_gameTool->tool == GameTool::kVerify) {
    StartVerify(info);
  } else {
    RemoveGame(info);
  }
}

void GameTools::StartVerify(const CGameInfo& info) {
  // The pass reports its end through m_clGameCheckOwner, which calls OnVerifyChecked.
  if (!m_clGameCheck.StartCheckOnly(&m_clGameCheckOwner, info, m_status.downloadFolder)) {
    EndGameTool(std::to_string(static_cast<uint32_t>(DownloadEndCode::kStartFailed)), "");
    return;
  }
  m_gameTool->checking = true;
  m_nVerifyReported = 0;
  // Sent before the ticker exists, so the unchanged-count test is skipped and the page gets a
  // first event even at 0 files.
  SendVerifyProgress();
  m_pVerifyTicker =
      std::make_unique<platform::MessageTarget>([this](uint32_t message, uintptr_t, intptr_t) {
        if (message == platform::kWmTimer) SendVerifyProgress();
      });
  m_pVerifyTicker->SetTimer(1, kVerifyTickMs);
}

// Once at the start, then on a tick when another file has been read.
void GameTools::SendVerifyProgress() {
  uint32_t files = m_clGameCheck.GetCheckedFiles();
  if (m_pVerifyTicker && files == m_nVerifyReported) return;
  m_nVerifyReported = files;
  m_events.SendPageEvent(
      "0", m_gameTool->id, "downloadVerifyProgress",
      VerifyProgressText(m_gameTool->gid, files,
                         static_cast<uint32_t>(m_clGameCheck.Files().size()),
                         m_clGameCheck.GetCheckedBytes(), m_clGameCheck.GetTotalSize()));
}

void GameTools::OnVerifyChecked() {
  if (!m_gameTool || !m_gameTool->checking) return;
  // Dropped before the last progress event: without a ticker SendVerifyProgress sends even a count
  // already reported, so the page sees the final figures before the result.
  m_pVerifyTicker.reset();
  SendVerifyProgress();
  InstalledGameCounts counts = CountCheckedFiles(m_status.downloadFolder, m_clGameCheck.Files());
  std::string data = VerifyResultText(m_gameTool->gid, counts.good, counts.damaged, counts.missing,
                                      counts.fetchBytes, m_clGameCheck.GetTotalSize());
  // Only after the counts and the result text, which read the checker's file list and total size.
  m_clGameCheck.Reset();
  EndGameTool("0", data);
}

void GameTools::RemoveGame(const CGameInfo& info) {
  std::vector<std::string> names;
  // The files are known by the last segment of their URLs, the same form the running download's
  // names take below.
  for (const auto& file : info.m_files) names.push_back(LastUrlSegment(file->m_strUrl));
  // Beside another game's download: a file both games name is that
  // download's, and stays.
  if (m_downloads.IsSetUp()) {
    std::set<std::string> busy;
    for (const auto& entry : m_downloads.Downloader().Files()) {
      busy.insert(LastUrlSegment(entry->m_strUrl));
    }
    for (const std::string& name : names) {
      // One shared name refuses the whole removal before any file is touched: with a.pak and b.pak
      // to remove and b.pak in the download, a.pak stays too.
      if (busy.count(name) != 0) {
        EndGameTool("1", "");
        return;
      }
    }
  }
  RemovedFiles removed;
  RemoveResult result = RemoveGameFiles(m_status.downloadFolder, names, removed);
  Trace("CVantexorDlg::RemoveGame %u files, result %u", removed.count,
        static_cast<unsigned>(result));
  // The RemoveResult's number is the event's result; a bad name sends no counts.
  EndGameTool(std::to_string(static_cast<uint32_t>(result)),
              result == RemoveResult::kBadName
                  ? ""
                  : RemoveResultText(m_gameTool->gid, removed.count, removed.bytes));
}

// Ends either tool on every path after the request was recorded; m_gameTool must hold a value.
void GameTools::EndGameTool(const std::string& result, const std::string& data) {
  // Moved out and cleared before the event is sent, so Busy() is already false when the page hears
  // of the end.
  GameToolRequest request = std::move(*m_gameTool);
  m_gameTool.reset();
  m_pVerifyTicker.reset();
  m_events.SendPageEvent(result, request.id, ToolCommand(request.tool), data);
}
