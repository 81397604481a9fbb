#pragma once
// The page's game tools besides the download: a verify or a removal of a
// game waits for the game's information, one at a time, and a verify's
// check pass reports to its own small owner.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "downloads/_IFromMultiFileDownloader.h"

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
