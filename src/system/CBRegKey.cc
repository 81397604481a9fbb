/*
 * Open and Create let go of the held key before asking for another, so a failure leaves the object
 * empty with the error code kept.
 */
#include "system/CBRegKey.h"

using namespace platform::registry;

bool CBRegKey::Open(HKEY parent, const std::string& subKey) {
  // `parent` must not be this object's own handle, which is closed here before it would be used.
  Close();
  HKEY key = 0;
  m_lError = RegOpenKey(parent, subKey, &key);
  if (m_lError == ERROR_SUCCESS) m_hKey = key;
  return m_lError == ERROR_SUCCESS;
}

bool CBRegKey::Create(HKEY parent, const std::string& subKey) {
  Close();
  HKEY key = 0;
  m_lError = RegCreateKey(parent, subKey, &key);
  if (m_lError == ERROR_SUCCESS) m_hKey = key;
  return m_lError == ERROR_SUCCESS;
}

void CBRegKey::Close() {
  if (m_hKey != 0) m_lError = RegCloseKey(m_hKey);
  m_hKey = 0;
}
