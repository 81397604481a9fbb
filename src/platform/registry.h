#pragma once
// The registry: a tree of keys under five root keys, each key holding typed
// values. Key names are compared without regard to (ASCII) letter case;
// values enumerate in the order they were written. On Linux the store is one
// SQLite database per user. Every operation returns a Windows-style error
// code (0 on success) and never throws.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::registry {

// An open key. The five roots are predefined handles and need no closing.
using HKEY = uintptr_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;

// Value types.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_MULTI_SZ = 7;
inline constexpr uint32_t REG_QWORD = 11;

// Result codes.
inline constexpr long ERROR_SUCCESS = 0;
inline constexpr long ERROR_FILE_NOT_FOUND = 2;
inline constexpr long ERROR_ACCESS_DENIED = 5;
inline constexpr long ERROR_INVALID_HANDLE = 6;
inline constexpr long ERROR_INVALID_PARAMETER = 87;
inline constexpr long ERROR_BUSY = 170;
inline constexpr long ERROR_MORE_DATA = 234;
inline constexpr long ERROR_NO_MORE_ITEMS = 259;
inline constexpr long ERROR_BADDB = 1009;
inline constexpr long ERROR_KEY_HAS_CHILDREN = 1020;

// Opens an existing key below `parent` (an empty subkey reopens `parent`).
long RegOpenKey(HKEY parent, const std::string& subKey, HKEY* result);
// Opens a key, creating every missing key on the path.
long RegCreateKey(HKEY parent, const std::string& subKey, HKEY* result);
long RegCloseKey(HKEY key);

// Reads a value into the caller's buffer. `size` holds the buffer size on
// entry and the data size on return; a buffer that is too small gives
// ERROR_MORE_DATA. `data` may be null to ask for the size and type only.
long RegQueryValue(HKEY key, const std::string& name, uint32_t* type, uint8_t* data,
                   uint32_t* size);
// REG_SZ data carries its terminating zero; REG_DWORD is 4 little-endian bytes.
long RegSetValue(HKEY key, const std::string& name, uint32_t type, const uint8_t* data,
                 uint32_t size);
long RegDeleteValue(HKEY key, const std::string& name);
// Fails with ERROR_KEY_HAS_CHILDREN while the key has subkeys.
long RegDeleteKey(HKEY parent, const std::string& subKey);

long RegQueryInfoKey(HKEY key, uint32_t* subKeyCount, uint32_t* valueCount);
// Enumeration by index from 0; ERROR_NO_MORE_ITEMS past the end.
long RegEnumKey(HKEY key, uint32_t index, std::string* name);
long RegEnumValue(HKEY key, uint32_t index, std::string* name, uint32_t* type,
                  std::vector<uint8_t>* data);

// The database behind the store: $XDG_CONFIG_HOME/vantexor/registry.db,
// else ~/.config/vantexor/registry.db. Tests point it elsewhere.
std::string DefaultStorePath();
void SetStorePath(const std::string& path);

}  // namespace platform::registry
