/*
 * Runs the CHttpWork queue against a scripted HTTP server and checks what comes out of it. A test
 * scripts the answers first, starts the worker with a recording callback and queues items; it then
 * waits on the callback and takes the finished items with PopDone. Three views are compared: the
 * results the callback saw, the items popped and the requests the server recorded. Tests that
 * interrupt a request first wait until the server or the file system shows it under way, so that
 * the call lands in the middle of it.
 */
#include "http/CHttpWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "support/FileLease.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempDir.h"

namespace {

using Script = ScriptedHttpServer::Script;

// Records each finished item (kind and result) as the callback sees it.
class RecordingCallback final : public _IHTTPWork {
 public:
  // Copies kind and result while the item is at hand, since the reference is not kept after the
  // call. The lock is needed because the test thread reads m_seen while items are still finishing.
  void OnHttpWork(CHttpWork&, CHttpWorkData& item) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_seen.push_back({item.Kind(), item.m_nResult});
    m_changed.notify_all();
  }
  // Counts items since the callback was made, not since the last call: after a WaitFor(1), one
  // more item satisfies WaitFor(2). The predicate is tested before sleeping, so items that
  // finished earlier are not missed. Gives false when the time runs out.
  bool WaitFor(size_t count, int ms = 10000) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(ms),
                              [&] { return m_seen.size() >= count; });
  }
  std::vector<std::pair<WorkKind, int32_t>> Seen() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_seen;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<std::pair<WorkKind, int32_t>> m_seen;
};

// The fields decide the request form: a body makes a POST, a path a download to a file, neither a
// GET to memory. The cookie is set on every item so that the tests can see which forms send it.
std::unique_ptr<CHttpWorkData> Item(WorkKind kind, const std::string& url,
                                    const std::string& body = "", const std::string& path = "",
                                    uint16_t param = 0) {
  auto item = std::make_unique<CHttpWorkData>();
  item->SetKind(kind, param);
  item->m_strUrl = url;
  item->m_strBody = body;
  item->m_strPath = path;
  item->m_strCookie = "C=1";
  return item;
}

// Members are destroyed in reverse order, so m_work goes before the callback and the server that
// its requests use.
class HttpWorkTest : public ::testing::Test {
 protected:
  ScriptedHttpServer m_server;
  RecordingCallback m_callback;
  CHttpWork m_work;
  TempDir m_dir;
};

TEST_F(HttpWorkTest, ItemsRunInOrderOverOneConnection) {
  m_server.AddResponse(HttpOk("<config/>"));
  m_server.AddResponse(HttpOk("image"));
  m_server.AddResponse(HttpOk("<info/>"));
  ASSERT_TRUE(m_work.Start(&m_callback));
  m_work.AddWork(Item(WorkKind::kConfig, m_server.Url("/config")));
  m_work.AddWork(Item(WorkKind::kBackground, m_server.Url("/bg"), "", m_dir / "rgn"));
  m_work.AddWork(Item(WorkKind::kGameInfo, m_server.Url("/info"), "", "", 1));
  ASSERT_TRUE(m_callback.WaitFor(3));
  EXPECT_EQ(m_server.Connections(), 1);

  auto first = m_work.PopDone();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Kind(), WorkKind::kConfig);
  // A GET to memory gives the body length: "<config/>" has 9 characters. The download below gives
  // 0 for success.
  EXPECT_EQ(first->m_nResult, 9);
  // No length is passed, so this relies on a zero byte after the body in m_response.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first->m_response.data())), "<config/>");
  auto second = m_work.PopDone();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->m_nResult, 0);
  EXPECT_EQ(ReadFileBytes(m_dir / "rgn"), "image");
  auto third = m_work.PopDone();
  ASSERT_TRUE(third);
  EXPECT_EQ(third->Kind(), WorkKind::kGameInfo);
  EXPECT_EQ(third->Param(), 1);
  EXPECT_FALSE(m_work.PopDone());

  // A GET to memory carries no cookie; a download to a file does.
  auto requests = m_server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].find("Cookie:"), std::string::npos);
  EXPECT_NE(requests[1].find("\r\nCookie: C=1\r\n"), std::string::npos);
}

// Every item has an overall limit: its own when it names one, else its
// kind's. A host that never answers a report given 1.5 s frees the worker
// after that, and the next item, a document, runs.
TEST_F(HttpWorkTest, AnItemsLimitEndsARequestToASilentHost) {
  EXPECT_EQ(RequestLimitMs(WorkKind::kGameInfo), kDocumentLimitMs);
  EXPECT_EQ(RequestLimitMs(WorkKind::kCloseReport), kReportLimitMs);
  m_server.Add(Script().Stall());
  m_server.AddResponse(HttpOk("<config/>"));
  ASSERT_TRUE(m_work.Start(&m_callback));
  auto report = Item(WorkKind::kErrorReport, m_server.Url("/vantexor/Log.aspx"), "TYPE=E");
  // Overrides kReportLimitMs for this item; the 8-second check below covers these 1.5 s, the
  // second request and slack for a slow machine.
  report->m_dwLimitMs = 1500;
  const auto start = std::chrono::steady_clock::now();
  m_work.AddWork(std::move(report));
  m_work.AddWork(Item(WorkKind::kConfig, m_server.Url("/config")));
  ASSERT_TRUE(m_callback.WaitFor(2));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_EQ(m_callback.Seen(),
            (std::vector<std::pair<WorkKind, int32_t>>{{WorkKind::kErrorReport, kHttpHeaderFailed},
                                                       {WorkKind::kConfig, 9}}));
}

TEST_F(HttpWorkTest, RequestFormChosenByFields) {
  m_server.AddResponse(HttpOk("thanks"));
  ASSERT_TRUE(m_work.Start(&m_callback));
  m_work.AddWork(Item(WorkKind::kErrorReport, m_server.Url("/vantexor/Log.aspx"), "TYPE=E&X=1"));
  m_work.AddWork(Item(WorkKind::kDownloadReport, ""));
  m_work.AddWork(Item(WorkKind::kUpdate, m_server.Url("/x"), "A=1", m_dir / "both"));
  ASSERT_TRUE(m_callback.WaitFor(3));
  using Seen = std::vector<std::pair<WorkKind, int32_t>>;
  // The POST gives the 6 bytes of "thanks". An empty URL gives -100, and an item with both a body
  // and a path gives -1; neither of these reaches the server.
  EXPECT_EQ(m_callback.Seen(), (Seen{{WorkKind::kErrorReport, 6},
                                     {WorkKind::kDownloadReport, -100},
                                     {WorkKind::kUpdate, -1}}));
  auto requests = m_server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind("POST /vantexor/Log.aspx HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(requests[0].find("\r\nCookie: C=1\r\n\r\nTYPE=E&X=1"), std::string::npos);
  EXPECT_FALSE(platform::PathExists(m_dir / "both"));
}

TEST_F(HttpWorkTest, StopDuringADownloadDeliversNothing) {
  m_server.Add(Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nabc").Stall());
  ASSERT_TRUE(m_work.Start(&m_callback));
  m_work.AddWork(Item(WorkKind::kUpdate, m_server.Url("/big"), "", m_dir / "update"));
  // Still queued when Stop comes; the request count at the end shows that it is not sent.
  m_work.AddWork(Item(WorkKind::kConfig, m_server.Url("/never")));
  while (m_server.RequestCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto start = std::chrono::steady_clock::now();
  m_work.Stop();
  // Far below the 20-second wait of the stalled receive.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(m_work.IsAlive());
  EXPECT_TRUE(m_callback.Seen().empty());
  EXPECT_FALSE(m_work.PopDone());
  EXPECT_EQ(m_server.RequestCount(), 1u);
}

// A request the cancel cannot reach (its file's open is held up by the
// system) is waited for only so long; it ends later and delivers nothing.
TEST_F(HttpWorkTest, BoundedStopLeavesARequestHeldInItsFileOpen) {
  m_server.AddResponse(HttpOk("image"));
  // The file must exist before the lease is taken on it, so that the worker's open runs into the
  // lease.
  ASSERT_TRUE(WriteFileBytes(m_dir / "held", "old"));
  FileLease lease(m_dir / "held");
  ASSERT_TRUE(lease.Held());
  ASSERT_TRUE(m_work.Start(&m_callback));
  m_work.AddWork(Item(WorkKind::kBackground, m_server.Url("/bg"), "", m_dir / "held"));
  for (int i = 0; i < 2000 && !lease.SomeoneWaits(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(lease.SomeoneWaits());
  auto start = std::chrono::steady_clock::now();
  // False means that the 300 ms ran out with the worker still inside its request, which is why
  // IsAlive holds below.
  EXPECT_FALSE(m_work.Stop(300));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(m_work.IsAlive());
  lease.Release();
  EXPECT_TRUE(m_work.Stop());
  EXPECT_TRUE(m_callback.Seen().empty());
  EXPECT_FALSE(m_work.PopDone());
}

TEST_F(HttpWorkTest, StartAgainDropsQueuedAndFinishedItems) {
  m_server.AddResponse(HttpOk("1"));
  m_server.Add(Script().Stall());
  ASSERT_TRUE(m_work.Start(&m_callback));
  m_work.AddWork(Item(WorkKind::kConfig, m_server.Url("/1")));
  m_work.AddWork(Item(WorkKind::kConfig, m_server.Url("/stall")));
  m_work.AddWork(Item(WorkKind::kConfig, m_server.Url("/queued")));
  ASSERT_TRUE(m_callback.WaitFor(1));
  while (m_server.RequestCount() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // At this point one item is finished but not popped, one is in a stalled request and one is
  // queued; a second Start must clear all three.
  ASSERT_TRUE(m_work.Start(&m_callback));
  EXPECT_FALSE(m_work.PopDone());
  // The restarted thread works as before.
  m_server.AddResponse(HttpOk("2"));
  m_work.AddWork(Item(WorkKind::kConfig, m_server.Url("/2")));
  // Two in total: "/1" from before the restart and "/2". The dropped items reach no callback.
  ASSERT_TRUE(m_callback.WaitFor(2));
  auto item = m_work.PopDone();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->m_nResult, 1);
  EXPECT_EQ(m_callback.Seen().size(), 2u);
  // "/1", "/stall" and "/2"; "/queued" was dropped before it was sent.
  EXPECT_EQ(m_server.RequestCount(), 3u);
}

TEST_F(HttpWorkTest, StopWhileIdleAndWithoutThread) {
  m_work.Stop();  // never started
  ASSERT_TRUE(m_work.Start(&m_callback));
  m_work.Stop();
  EXPECT_FALSE(m_work.IsAlive());
  EXPECT_FALSE(m_work.PopDone());
}

}  // namespace

namespace {

TEST_F(HttpWorkTest, CancelKindEndsOnlyThatKind) {
  // A game information that never ends its head, a queued one behind it,
  // and a document of another kind: the cancel ends the first at once,
  // drops the second and leaves the third.
  m_server.Add(Script().Send("HTTP/1.1 200 OK\r\nX-Slow: a").Stall());
  m_server.AddResponse(HttpOk("<config/>"));
  ASSERT_TRUE(m_work.Start(&m_callback));
  m_work.AddWork(Item(WorkKind::kGameInfo, m_server.Url("/slow")));
  m_work.AddWork(Item(WorkKind::kGameInfo, m_server.Url("/queued")));
  m_work.AddWork(Item(WorkKind::kConfig, m_server.Url("/config")));
  while (m_server.RequestCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto start = std::chrono::steady_clock::now();
  m_work.CancelKind(WorkKind::kGameInfo);
  // Two callbacks, not three: the queued item of the cancelled kind is dropped without one.
  ASSERT_TRUE(m_callback.WaitFor(2));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  std::vector<std::pair<WorkKind, int32_t>> seen = m_callback.Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, WorkKind::kGameInfo);
  EXPECT_LT(seen[0].second, 0);  // cancelled, or its head cut off
  EXPECT_EQ(seen[1], (std::pair<WorkKind, int32_t>{WorkKind::kConfig, 9}));
  EXPECT_EQ(m_server.RequestCount(), 2u);
}

TEST_F(HttpWorkTest, HostLookUpTriesThreeTimesAndGivesTheAddress) {
  std::atomic<int> tries{0};
  m_work.SetHostResolver([&](const std::string& name) {
    return ++tries == 3 && name == "files.test" ? 0x0100007Fu : 0u;
  });
  ASSERT_TRUE(m_work.Start(&m_callback));
  auto start = std::chrono::steady_clock::now();
  // A lookup item carries a bare host name in its URL field.
  m_work.AddWork(Item(WorkKind::kHostLookup, "files.test"));
  ASSERT_TRUE(m_callback.WaitFor(1));
  // Two pauses of 500 ms between the three tries.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(990));
  auto item = m_work.PopDone();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->m_nResult, 0);
  ASSERT_GE(item->m_response.size(), 4u);
  uint32_t address = 0;
  std::memcpy(&address, item->m_response.data(), 4);
  EXPECT_EQ(address, 0x0100007Fu);
  EXPECT_EQ(tries.load(), 3);
}

}  // namespace
