#pragma once
// The registry: a tree of keys under five root keys, each key holding typed
// values. Key and value names are compared without regard to (ASCII) letter
// case; subkeys enumerate by name, values in the order they were first
// written. On Linux the store is one SQLite database per user; every change
// is one transaction. Every operation returns a Windows-style error code
// (0 on success) and never throws. Any thread may call; calls are serialised.

#include <cstdint>
#include <functional>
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

// Value types. Types other than REG_SZ and REG_DWORD are kept as their code
// and bytes.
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
inline constexpr long ERROR_ACCESS_DENIED = 5;  // deleting a root key
inline constexpr long ERROR_INVALID_HANDLE = 6;
inline constexpr long ERROR_INVALID_PARAMETER = 87;  // names or data out of bounds
inline constexpr long ERROR_BAD_PATHNAME = 161;      // an empty level in a subkey path
inline constexpr long ERROR_BUSY = 170;              // another process held the store too long
inline constexpr long ERROR_MORE_DATA = 234;
inline constexpr long ERROR_NO_MORE_ITEMS = 259;
inline constexpr long ERROR_BADDB = 1009;  // the database is damaged; left as it is
inline constexpr long ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr long ERROR_KEY_DELETED = 1018;  // the open key was deleted meanwhile
inline constexpr long ERROR_KEY_HAS_CHILDREN = 1020;

// Bounds of what the store accepts (ERROR_INVALID_PARAMETER beyond them).
inline constexpr size_t kMaxKeyNameChars = 255;
inline constexpr size_t kMaxValueNameChars = 16383;
inline constexpr size_t kMaxPathLevels = 512;
inline constexpr size_t kMaxValueBytes = 1u << 20;

// Opens an existing key below `parent`; an empty subkey opens `parent`
// itself. Levels are separated by "\"; one trailing "\" is ignored.
long RegOpenKey(HKEY parent, const std::string& subKey, HKEY* result);
// Opens a key, creating every missing key on the path in one transaction.
long RegCreateKey(HKEY parent, const std::string& subKey, HKEY* result);
long RegCloseKey(HKEY key);

// Reads a value into the caller's buffer. `size` holds the buffer size on
// entry and the data size on return; a buffer that is too small gives
// ERROR_MORE_DATA. `data` may be null to ask for the size and type only;
// `type` may be null.
long RegQueryValue(HKEY key, const std::string& name, uint32_t* type, uint8_t* data,
                   uint32_t* size);
// REG_SZ data carries its terminating zero; REG_DWORD is 4 little-endian
// bytes. Writing an existing value keeps its place in the enumeration.
long RegSetValue(HKEY key, const std::string& name, uint32_t type, const uint8_t* data,
                 uint32_t size);
long RegDeleteValue(HKEY key, const std::string& name);
// Deletes a key and its values. Fails with ERROR_KEY_HAS_CHILDREN while the
// key has subkeys, with ERROR_ACCESS_DENIED for a root key.
long RegDeleteKey(HKEY parent, const std::string& subKey);

// Either pointer may be null.
long RegQueryInfoKey(HKEY key, uint32_t* subKeyCount, uint32_t* valueCount);
// Enumeration by index from 0; ERROR_NO_MORE_ITEMS past the end. `type` and
// `data` may be null.
long RegEnumKey(HKEY key, uint32_t index, std::string* name);
long RegEnumValue(HKEY key, uint32_t index, std::string* name, uint32_t* type,
                  std::vector<uint8_t>* data);

// The database behind the store: $XDG_CONFIG_HOME/vantexor/registry.db,
// else ~/.config/vantexor/registry.db.
std::string DefaultStorePath();
// Points the store at another database (empty: the default). Closes the
// current one and invalidates every open key; the next call opens the new
// one. Setting the same path again reopens it.
void SetStorePath(const std::string& path);
// The database in use.
std::string StorePath();

// Runs the database's own consistency check. ERROR_SUCCESS when it passed;
// otherwise `report` (may be null) gets the findings.
long CheckStore(std::string* report);

// Problems with the database itself (damaged, unreadable) are told to this
// sink, each once until the store or the sink changes; by default they go to
// standard error. Null restores the default. The sink runs under the store's
// lock and must not call the store.
void SetProblemSink(std::function<void(const std::string& text)> sink);

}  // namespace platform::registry
