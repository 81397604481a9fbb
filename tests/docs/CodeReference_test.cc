// The numbers a page author or operator reads in docs/failures.md and
// docs/reports.md against the code's own lists: the failure causes of the
// page's "stopErr: N", vantexor-fetch's exit statuses, the HTTP client's
// result codes, the error reports' codes and the game information's
// reading codes.

#include "DocTables.h"

using namespace doctables;

namespace {

void ExpectSame(const std::set<long>& code, const std::set<long>& docs, const std::string& what) {
  EXPECT_EQ(Join(code), Join(docs)) << what << ": the code's numbers first, the documented second";
}

// Numbers named in the sources by constant: "kName = N" anywhere under src/.
long ValueOfName(const std::string& name) {
  const auto found = ScanSources("\\b" + name + R"(\s*=\s*(\d+)\s*[,;])");
  return found.empty() ? -1 : std::stol(found.front().value);
}

}  // namespace

TEST(CodeReference, FailureCausesAreTheDocumentedOnes) {
  ExpectSame(NumberedNames("src/base/StopCause.h"),
             NumbersOfFirstColumn("failures.md", "stop-causes"), "failure causes (stopErr)");
}

TEST(CodeReference, FetchExitStatusesAreTheDocumentedOnes) {
  ExpectSame(NumberedNames("src/downloads/FetchStatus.h"),
             NumbersOfFirstColumn("failures.md", "fetch-exit-statuses"),
             "vantexor-fetch exit statuses");
}

TEST(CodeReference, HttpResultCodesAreTheDocumentedOnes) {
  ExpectSame(NumberedNames("src/http/CIHttpSession.h", "kHttp"),
             NumbersOfFirstColumn("failures.md", "http-results"), "HTTP client result codes");
}

TEST(CodeReference, GameInformationCodesAreTheDocumentedOnes) {
  std::set<long> codes = NumberedNames("src/documents/CGameInfo.h", "kGameInfo");
  codes.erase(0);  // read
  codes.erase(1);  // not read yet
  ExpectSame(codes, NumbersOfFirstColumn("publishing.md", "game-info-codes"),
             "game information reading codes");
}

TEST(CodeReference, ErrorReportCodesAreTheDocumentedOnes) {
  const std::set<long> listed = NumberedNames("src/reporting/ReportCodes.h");
  ExpectSame(listed, NumbersOfFirstColumn("reports.md", "report-codes"), "error report codes");

  // Whatever reaches a report must be in the list: the numbers and names
  // given to ReportError and FatalStartupError, and the retry step codes,
  // whose third failure is reported as it is.
  std::vector<Found> reported =
      ScanSources(R"((?:ReportError|FatalStartupError)\(\s*(\d+|k\w+)\s*\))");
  for (const Found& step : ScanSources(R"(PostStartupStep\(\s*(\d+)\s*\))")) {
    if (std::stol(step.value) % 100 != 0) reported.push_back(step);
  }
  ASSERT_FALSE(reported.empty());
  for (const Found& use : reported) {
    long code = std::isdigit(static_cast<unsigned char>(use.value[0])) ? std::stol(use.value)
                                                                       : ValueOfName(use.value);
    if (code == 0) continue;  // "send what is queued", no code of its own
    EXPECT_TRUE(listed.count(code)) << "report code " << use.value << " (" << code << ", in "
                                    << use.file << ") is missing in src/reporting/ReportCodes.h";
  }
}
