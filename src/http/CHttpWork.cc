#include "http/CHttpWork.h"

#include "platform/clock.h"

namespace {
constexpr uint32_t kStopPauseMs = 100;
}

CHttpWork::CHttpWork() {
  m_evWork.Create(false, false);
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
        return item;
      }
    }
    m_evWork.Wait(INFINITE);
  }
}

void CHttpWork::Run() {
  while (IsRunning()) {
    std::unique_ptr<CHttpWorkData> item = NextItem();
    if (!item || !IsRunning()) return;
    Perform(*item);
    if (!IsRunning()) return;
    // The lock stays held over the callback: once the item is on the
    // finished list the owner may take and delete it, and the callback
    // still reads it. The callback only posts or sets a flag.
    CBScopedLock guard(m_csLists);
    CHttpWorkData& finished = *item;
    m_listDone.push_back(std::move(item));
    _IHTTPWork* callback = m_pCallback.load();
    if (callback != nullptr) callback->OnHttpWork(*this, finished);
  }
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
