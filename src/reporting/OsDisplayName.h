#pragma once
// The operating-system line of the environment description for a system
// that gives a Windows version record: "Microsoft ", the product and
// edition, the service pack and the build number. A pure function of the
// record, so that every branch of the product table can be checked.

#include <string>

#include "platform/sysinfo.h"

// Longest description, in bytes; longer ones are cut.
inline constexpr size_t kMaxOsDisplayName = 127;

// A null record (it could not be read) gives true and leaves `text` as it
// is. A system older than the NT platform 5.0 writes a line to standard
// output, leaves `text` and gives false.
bool GetOsDisplayName(const platform::OsVersionRecord* record, std::string& text);
