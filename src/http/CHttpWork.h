#pragma once
// A background request thread: it carries out its queued work items one at
// a time, in queue order, over its own kept-alive HTTP session, and tells
// the callback (on this worker thread) when an item has finished. The owner
// queues items and takes finished ones back on its own thread; one lock
// guards both lists. It is never held during a request; it is held while
// the callback runs, so the owner cannot delete an item the callback reads.

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "base/CBCriticalSection.h"
#include "base/CBThread.h"
#include "base/CBWaitableObject.h"
#include "http/CHttpWorkData.h"
#include "http/CIHttpSession.h"

class CHttpWork;

// Implemented by the owner; called on the worker thread after `item` has
// been put on the finished list. It must only hand over (post, set a flag).
class _IHTTPWork {
 public:
  virtual void OnHttpWork(CHttpWork& work, CHttpWorkData& item) = 0;

 protected:
  ~_IHTTPWork() = default;
};

class CHttpWork : public CBThread {
 public:
  CHttpWork();
  ~CHttpWork() override;

  // Stops a running thread first (dropping its items), then starts anew.
  bool Start(_IHTTPWork* callback);
  // Cancels a request in progress, ends the thread and deletes every queued
  // and finished item without a callback. A request the system holds up
  // past the cancel (a name look-up, a file open) is waited for at most
  // `limitMs`: false when the thread still runs then; it ends on its own
  // later and delivers nothing.
  static constexpr uint32_t kNoLimit = 0xFFFFFFFFu;
  bool Stop(uint32_t limitMs = kNoLimit);
  // Any thread; takes ownership.
  void AddWork(std::unique_ptr<CHttpWorkData> item);
  // The oldest finished item, or null.
  std::unique_ptr<CHttpWorkData> PopDone();
  // Owner's thread: the queued items of `kind` are deleted, and one of
  // that kind in progress ends at once as cancelled (-11) and is delivered
  // as usual; other items are left alone. A look-up already inside the
  // system's resolver ends when that returns.
  void CancelKind(WorkKind kind);

  // What kHostLookup asks (ResolveHost unless set); set before Start. A
  // test puts a slow one here.
  void SetHostResolver(std::function<uint32_t(const std::string&)> resolve) {
    m_resolve = std::move(resolve);
  }

  static constexpr int kLookupTries = 3;
  static constexpr uint32_t kLookupPauseMs = 500;

 protected:
  void Run() override;

 private:
  std::unique_ptr<CHttpWorkData> NextItem();
  void Perform(CHttpWorkData& item);
  int32_t LookUp(CHttpWorkData& item);
  bool Cancelled() const {
    return !IsRunning() || m_nCancelSerial.load() == m_nCurrentSerial.load();
  }

  std::deque<std::unique_ptr<CHttpWorkData>> m_listDone;
  CIHttpSession m_clHttp;
  std::deque<std::unique_ptr<CHttpWorkData>> m_listPending;
  std::atomic<_IHTTPWork*> m_pCallback{nullptr};
  CBCriticalSection m_csLists;
  CBEvent m_evWork;
  // The item in progress (0: none) and one cancelled, by serial; both set
  // under m_csLists.
  uint64_t m_nNextSerial = 1;
  std::atomic<uint64_t> m_nCurrentSerial{0};
  std::atomic<uint32_t> m_nCurrentKind{0};
  std::atomic<uint64_t> m_nCancelSerial{0};
  std::function<uint32_t(const std::string&)> m_resolve;
};
