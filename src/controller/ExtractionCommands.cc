// The page commands appExtractFile.

#include "controller/CVantexorDlg.h"
#include "extraction/ExtractRequest.h"

void CVantexorDlg::RegisterExtractionCommands() {
  m_commands.Register("appExtractFile", [this](const std::vector<std::string>& args) {
    const std::string& id = args[0];
    std::vector<std::string> paths = SplitArchivePaths(args[1]);
    if (paths.empty()) {
      SendPageEvent("2", id, "appExtractFileStarted", "");
      return;
    }
    m_strExtractId = id;
    // On success the page hears of the start from the job's own events.
    if (!m_extrZip.Extract(paths, args[2], this))
      SendPageEvent("1", id, "appExtractFileStarted", "");
  });
}
