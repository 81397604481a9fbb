#include "http/CHttpWork.h"

#include <algorithm>
#include <cstring>

#include "http/CBSocket.h"
#include "platform/clock.h"

namespace {
constexpr uint32_t kStopPauseMs = 100;
}  // namespace

CHttpWork::CHttpWork() {
  m_evWork.Create(false, false);
  // The session also asks this record, which its request's start does not
  // clear: a cancel that came just before the request began still holds.
  m_clHttp.SetCancelTest([this] { return Cancelled(); });
}

CHttpWork::~CHttpWork() {
  Stop();
  StopAndJoin();
}

bool CHttpWork::Start(_IHTTPWork* callback) {
  Stop();
  m_pCallback.store(callback);
  return CBThread::Start();
}

bool CHttpWork::Stop(uint32_t limitMs) {
  // The flag goes first: a request ended by the cancel must find it cleared,
  // or its item would still be delivered.
  RequestStop();
  m_clHttp.Cancel();
  const uint32_t start = platform::TickCount();
  if (IsAlive()) platform::SleepMs(kStopPauseMs);  // only a running request needs the pause
  m_evWork.Set();
  // A request that began just after the first Cancel cleared the session's
  // flag again; cancelling until the thread has ended covers that race.
  bool ended = false;
  while (!(ended = CBThread::Stop(kStopPauseMs))) {
    m_clHttp.Cancel();
    if (limitMs != kNoLimit && platform::TickCount() - start >= limitMs) break;
  }
  CBScopedLock guard(m_csLists);
  m_pCallback.store(nullptr);
  m_listPending.clear();
  m_listDone.clear();
  return ended;
}

void CHttpWork::AddWork(std::unique_ptr<CHttpWorkData> item) {
  {
    CBScopedLock guard(m_csLists);
    m_listPending.push_back(std::move(item));
  }
  m_evWork.Set();
}

std::unique_ptr<CHttpWorkData> CHttpWork::PopDone() {
  CBScopedLock guard(m_csLists);
  if (m_listDone.empty()) return nullptr;
  std::unique_ptr<CHttpWorkData> item = std::move(m_listDone.front());
  m_listDone.pop_front();
  return item;
}

std::unique_ptr<CHttpWorkData> CHttpWork::NextItem() {
  for (;;) {
    if (!IsRunning()) return nullptr;
    {
      CBScopedLock guard(m_csLists);
      if (!m_listPending.empty()) {
        std::unique_ptr<CHttpWorkData> item = std::move(m_listPending.front());
        m_listPending.pop_front();
        m_nCurrentKind.store(static_cast<uint32_t>(item->Kind()));
        m_nCurrentSerial.store(m_nNextSerial++);
        return item;
      }
    }
    m_evWork.Wait(INFINITE);
  }
}

void CHttpWork::Run() {
  while (IsRunning()) {
    std::unique_ptr<CHttpWorkData> item = NextItem();
    if (!item || !IsRunning()) {
      CBScopedLock guard(m_csLists);
      m_nCurrentSerial.store(0);  // nothing is in progress for CancelKind
      m_nCurrentKind.store(0);
      return;
    }
    Perform(*item);
    // The lock stays held over the callback: once the item is on the
    // finished list the owner may take and delete it, and the callback
    // still reads it. The callback only posts or sets a flag.
    CBScopedLock guard(m_csLists);
    m_nCurrentSerial.store(0);
    m_nCurrentKind.store(0);
    if (!IsRunning()) return;
    CHttpWorkData& finished = *item;
    m_listDone.push_back(std::move(item));
    _IHTTPWork* callback = m_pCallback.load();
    if (callback != nullptr) callback->OnHttpWork(*this, finished);
  }
}

void CHttpWork::CancelKind(WorkKind kind) {
  {
    CBScopedLock guard(m_csLists);
    m_listPending.erase(std::remove_if(m_listPending.begin(), m_listPending.end(),
                                       [kind](const auto& item) { return item->Kind() == kind; }),
                        m_listPending.end());
  }
  {
    // Under the lock the item in progress cannot change: the cancel reaches
    // that item only. The session sees the serial whenever it looks, and
    // the shutdown wakes a request already waiting on its connection.
    CBScopedLock guard(m_csLists);
    uint64_t serial = m_nCurrentSerial.load();
    if (serial == 0 || m_nCurrentKind.load() != static_cast<uint32_t>(kind)) return;
    m_nCancelSerial.store(serial);
    m_clHttp.Cancel();
  }
  m_evWork.Set();  // a look-up's pause ends
}

int32_t CHttpWork::LookUp(CHttpWorkData& item) {
  for (int attempt = 0; attempt < kLookupTries; ++attempt) {
    if (attempt > 0) {
      // Woken early by a stop, a cancel or new work: only the first two end it.
      const uint32_t start = platform::TickCount();
      while (!Cancelled() && platform::TickCount() - start < kLookupPauseMs)
        m_evWork.Wait(kLookupPauseMs - (platform::TickCount() - start));
      // New work woken for is still queued; NextItem finds it.
    }
    if (Cancelled()) return kHttpCancelled;
    uint32_t address = m_resolve ? m_resolve(item.m_strUrl) : ResolveHost(item.m_strUrl);
    if (Cancelled()) return kHttpCancelled;
    if (address != 0) {
      item.m_response.assign(8, 0);
      std::memcpy(item.m_response.data(), &address, sizeof address);
      return 0;
    }
  }
  return kHttpConnectFailed;
}

void CHttpWork::Perform(CHttpWorkData& item) {
  const bool hasBody = !item.m_strBody.empty();
  const bool hasPath = !item.m_strPath.empty();
  if (item.m_strUrl.empty()) {
    item.m_nResult = -100;
    return;
  }
  if (hasBody && hasPath) return;  // no such request; the result stays -1
  if (!IsRunning()) return;
  if (Cancelled()) {
    item.m_nResult = kHttpCancelled;
    return;
  }
  if (item.Kind() == WorkKind::kHostLookup) {
    item.m_nResult = LookUp(item);
    return;
  }
  m_clHttp.SetRequestLimit(item.m_dwLimitMs != 0 ? item.m_dwLimitMs : RequestLimitMs(item.Kind()));
  if (!hasBody && !hasPath) {
    item.m_nResult = m_clHttp.GetData(item.m_strUrl, "", item.m_response);
  } else if (!hasBody) {
    item.m_nResult = m_clHttp.DownloadFile(item.m_strUrl, item.m_strCookie, item.m_strPath);
  } else {
    item.m_nResult =
        m_clHttp.Post(item.m_strUrl, item.m_strCookie, item.m_strBody, item.m_response);
  }
}
