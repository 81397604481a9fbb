#pragma once
// The base object of the launcher's classes: a reference count that no
// component relies on for ownership (every object is owned by value or
// deleted by its owner), kept for the shared class layout.

#include <atomic>
#include <cstdint>

class CBObject {
 public:
  CBObject() = default;
  virtual ~CBObject() = default;
  CBObject(const CBObject&) = delete;
  CBObject& operator=(const CBObject&) = delete;

  int32_t AddRef();
  // Traces a release below 1, still decrements; at 0 calls OnFinalRelease.
  // Never deletes the object.
  int32_t Release();
  int32_t RefCount() const { return m_refCount.load(); }

  virtual void OnFinalRelease() {}

 private:
  std::atomic<int32_t> m_refCount{0};
};
