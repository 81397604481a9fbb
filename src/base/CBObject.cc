#include "base/CBObject.h"

#include "base/Trace.h"

int32_t CBObject::AddRef() {
  return m_refCount.fetch_add(1) + 1;
}

int32_t CBObject::Release() {
  int32_t before = m_refCount.load();
  if (before < 1) Trace("[E] CBObject::Release() [%d]", before);
  int32_t after = m_refCount.fetch_sub(1) - 1;
  if (after == 0) {
    OnFinalRelease();
    return 0;
  }
  return after;
}
