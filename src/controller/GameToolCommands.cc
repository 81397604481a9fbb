// The page commands getDiskSpace, downloadVerify and downloadRemove: the
// free space of the download folder, and a game's files checked or removed
// there without a download. One verify or removal at a time, and none while
// a download is being prepared or runs (a removal of another game may run
// beside a download, when no file name is shared).

#include <set>

#include "base/Trace.h"
#include "controller/CVantexorDlg.h"
#include "downloads/DownloadEventTexts.h"
#include "downloads/DownloadFileNames.h"
#include "downloads/InstalledGame.h"
#include "http/CBSocket.h"
#include "platform/files.h"
#include "system/DownloadFolder.h"

namespace {

constexpr uint32_t kVerifyTickMs = 200;

const char* ToolCommand(GameTool tool) {
  return tool == GameTool::kVerify ? "downloadVerify" : "downloadRemove";
}

}  // namespace

void CVantexorDlg::RegisterGameToolCommands() {
  m_commands.Register("getDiskSpace", [this](const CommandArgs& args) {
    CheckDownloadFolder(m_strDownloadFolder);
    if (m_strDownloadFolder.empty()) {
      SendPageEvent("1", args.Id(), "getDiskSpace", "");
      return;
    }
    int64_t free = platform::FreeDiskBytes(m_strDownloadFolder);
    int64_t total = platform::TotalDiskBytes(m_strDownloadFolder);
    if (free < 0 || total < 0) {
      SendPageEvent("2", args.Id(), "getDiskSpace", "");
      return;
    }
    SendPageEvent("0", args.Id(), "getDiskSpace",
                  DiskSpaceText(static_cast<uint64_t>(free), static_cast<uint64_t>(total)));
  });
  m_commands.Register("downloadVerify", [this](const CommandArgs& args) {
    RequestGameToolInfo(GameTool::kVerify, args.Id(), args.Param("GID"));
  });
  m_commands.Register("downloadRemove", [this](const CommandArgs& args) {
    RequestGameToolInfo(GameTool::kRemove, args.Id(), args.Param("GID"));
  });
}

void CVantexorDlg::RequestGameToolInfo(GameTool tool, const std::string& id,
                                       const std::string& gid) {
  const char* command = ToolCommand(tool);
  bool downloading =
      m_nState == LauncherState::kPreparingDownload || m_nState == LauncherState::kDownloading;
  // A verify waits for every download; a removal only for its own game's.
  bool refused = GameToolBusy() || m_bFolderBusy ||
                 (m_nState != LauncherState::kReady && !downloading) ||
                 (downloading && (tool == GameTool::kVerify || gid == m_strGid));
  if (refused) {
    SendPageEvent("1", id, command, "");
    return;
  }
  CheckDownloadFolder(m_strDownloadFolder);
  if (m_strDownloadFolder.empty()) {
    SendPageEvent("2", id, command, "");
    return;
  }
  Trace("CVantexorDlg::RequestGameToolInfo %s", command);
  m_nGameToolRequest = static_cast<uint16_t>(m_nGameToolRequest + 1);
  m_gameTool = GameToolRequest{tool, id, gid, m_nGameToolRequest, false};
  RequestHttp(WorkKind::kGameToolInfo, m_nGameToolRequest, GameInfoUrlFor(gid), nullptr, nullptr,
              m_strCookie);
}

void CVantexorDlg::OnHttpGameToolInfo(CHttpWorkData& item, uint16_t param) {
  if (!m_gameTool || m_gameTool->request != param || m_gameTool->checking) return;
  if (item.m_nResult < 0) {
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

void CVantexorDlg::StartVerify(const CGameInfo& info) {
  if (!m_clGameCheck.StartCheckOnly(&m_clGameCheckOwner, info, m_strDownloadFolder)) {
    EndGameTool(std::to_string(static_cast<uint32_t>(DownloadEndCode::kStartFailed)), "");
    return;
  }
  m_gameTool->checking = true;
  m_nVerifyReported = 0;
  SendVerifyProgress();
  m_pVerifyTicker =
      std::make_unique<platform::MessageTarget>([this](uint32_t message, uintptr_t, intptr_t) {
        if (message == platform::kWmTimer) SendVerifyProgress();
      });
  m_pVerifyTicker->SetTimer(1, kVerifyTickMs);
}

// Once at the start, then on a tick when another file has been read.
void CVantexorDlg::SendVerifyProgress() {
  uint32_t files = m_clGameCheck.GetCheckedFiles();
  if (m_pVerifyTicker && files == m_nVerifyReported) return;
  m_nVerifyReported = files;
  SendPageEvent("0", m_gameTool->id, "downloadVerifyProgress",
                VerifyProgressText(m_gameTool->gid, files,
                                   static_cast<uint32_t>(m_clGameCheck.Files().size()),
                                   m_clGameCheck.GetCheckedBytes(), m_clGameCheck.GetTotalSize()));
}

void CVantexorDlg::OnVerifyChecked() {
  if (!m_gameTool || !m_gameTool->checking) return;
  m_pVerifyTicker.reset();
  SendVerifyProgress();
  InstalledGameCounts counts = CountCheckedFiles(m_strDownloadFolder, m_clGameCheck.Files());
  std::string data = VerifyResultText(m_gameTool->gid, counts.good, counts.damaged, counts.missing,
                                      counts.fetchBytes, m_clGameCheck.GetTotalSize());
  m_clGameCheck.Reset();
  EndGameTool("0", data);
}

void CVantexorDlg::RemoveGame(const CGameInfo& info) {
  std::vector<std::string> names;
  for (const auto& file : info.m_files) names.push_back(LastUrlSegment(file->m_strUrl));
  // Beside another game's download: a file both games name is that
  // download's, and stays.
  if (DownloadIsSetUp()) {
    std::set<std::string> busy;
    for (const auto& entry : m_clMultiDownloader.Files()) {
      busy.insert(LastUrlSegment(entry->m_strUrl));
    }
    for (const std::string& name : names) {
      if (busy.count(name) != 0) {
        EndGameTool("1", "");
        return;
      }
    }
  }
  RemovedFiles removed;
  RemoveResult result = RemoveGameFiles(m_strDownloadFolder, names, removed);
  Trace("CVantexorDlg::RemoveGame %u files, result %u", removed.count,
        static_cast<unsigned>(result));
  EndGameTool(std::to_string(static_cast<uint32_t>(result)),
              result == RemoveResult::kBadName
                  ? ""
                  : RemoveResultText(m_gameTool->gid, removed.count, removed.bytes));
}

void CVantexorDlg::EndGameTool(const std::string& result, const std::string& data) {
  GameToolRequest request = std::move(*m_gameTool);
  m_gameTool.reset();
  m_pVerifyTicker.reset();
  SendPageEvent(result, request.id, ToolCommand(request.tool), data);
}
