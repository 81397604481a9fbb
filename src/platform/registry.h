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
using KeyHandle = uintptr_t;
inline constexpr KeyHandle kHkeyClassesRoot = 0x80000000u;
inline constexpr KeyHandle kHkeyCurrentUser = 0x80000001u;
inline constexpr KeyHandle kHkeyLocalMachine = 0x80000002u;
inline constexpr KeyHandle kHkeyUsers = 0x80000003u;
inline constexpr KeyHandle kHkeyCurrentConfig = 0x80000005u;

// Value types. Types other than kRegSz and kRegDword are kept as their code
// and bytes.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;
inline constexpr uint32_t kRegQword = 11;

// Result codes.
inline constexpr long kErrorSuccess = 0;
inline constexpr long kErrorFileNotFound = 2;
inline constexpr long kErrorAccessDenied = 5;  // deleting a root key
inline constexpr long kErrorInvalidHandle = 6;
inline constexpr long kErrorInvalidParameter = 87;  // names or data out of bounds
inline constexpr long kErrorBadPathname = 161;      // an empty level in a subkey path
inline constexpr long kErrorBusy = 170;             // another process held the store too long
inline constexpr long kErrorMoreData = 234;
inline constexpr long kErrorNoMoreItems = 259;
inline constexpr long kErrorBadDb = 1009;  // the database is damaged; left as it is
inline constexpr long kErrorRegistryIoFailed = 1016;
inline constexpr long kErrorKeyDeleted = 1018;  // the open key was deleted meanwhile
inline constexpr long kErrorKeyHasChildren = 1020;

// Bounds of what the store accepts (kErrorInvalidParameter beyond them).
inline constexpr size_t kMaxKeyNameChars = 255;
inline constexpr size_t kMaxValueNameChars = 16383;
inline constexpr size_t kMaxPathLevels = 512;
inline constexpr size_t kMaxValueBytes = 1u << 20;

// Opens an existing key below `parent`; an empty subkey opens `parent`
// itself. Levels are separated by "\"; one trailing "\" is ignored.
long OpenRegKey(KeyHandle parent, const std::string& subKey, KeyHandle* result);
// Opens a key, creating every missing key on the path in one transaction.
long CreateRegKey(KeyHandle parent, const std::string& subKey, KeyHandle* result);
long CloseRegKey(KeyHandle key);

// Reads a value into the caller's buffer. `size` holds the buffer size on
// entry and the data size on return; a buffer that is too small gives
// kErrorMoreData. `data` may be null to ask for the size and type only;
// `type` may be null.
long QueryRegValue(KeyHandle key, const std::string& name, uint32_t* type, uint8_t* data,
                   uint32_t* size);
// kRegSz data carries its terminating zero; kRegDword is 4 little-endian
// bytes. Writing an existing value keeps its place in the enumeration.
long SetRegValue(KeyHandle key, const std::string& name, uint32_t type, const uint8_t* data,
                 uint32_t size);
long DeleteRegValue(KeyHandle key, const std::string& name);
// Deletes a key and its values. Fails with kErrorKeyHasChildren while the
// key has subkeys, with kErrorAccessDenied for a root key.
long DeleteRegKey(KeyHandle parent, const std::string& subKey);

// Either pointer may be null.
long QueryRegKeyInfo(KeyHandle key, uint32_t* subKeyCount, uint32_t* valueCount);
// Enumeration by index from 0; kErrorNoMoreItems past the end. `type` and
// `data` may be null.
long EnumRegKey(KeyHandle key, uint32_t index, std::string* name);
long EnumRegValue(KeyHandle key, uint32_t index, std::string* name, uint32_t* type,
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

// Runs the database's own consistency check. kErrorSuccess when it passed;
// otherwise `report` (may be null) gets the findings.
long CheckStore(std::string* report);

// Problems with the database itself (damaged, unreadable) are told to this
// sink, each once until the store or the sink changes; by default they go to
// standard error. Null restores the default. The sink runs under the store's
// lock and must not call the store.
void SetProblemSink(std::function<void(const std::string& text)> sink);

}  // namespace platform::registry
