/*
 * Opens, creates and closes one registry key; the handle is stored only on success, so a failed
 * open or create leaves it 0 with the code in m_lError.
 */
#include "system/CBRegKey.h"

using namespace platform::registry;

bool CBRegKey::Open(KeyHandle parent, const std::string& subKey) {
  Close();
  KeyHandle key = 0;
  m_lError = OpenRegKey(parent, subKey, &key);
  if (m_lError == kErrorSuccess) m_hKey = key;
  return m_lError == kErrorSuccess;
}

bool CBRegKey::Create(KeyHandle parent, const std::string& subKey) {
  Close();
  KeyHandle key = 0;
  m_lError = CreateRegKey(parent, subKey, &key);
  if (m_lError == kErrorSuccess) m_hKey = key;
  return m_lError == kErrorSuccess;
}

void CBRegKey::Close() {
  if (m_hKey != 0) m_lError = CloseRegKey(m_hKey);
  m_hKey = 0;
}
