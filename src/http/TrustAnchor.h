#pragma once
// The extra trust anchor of TLS connections: a PEM file of CA certificates
// trusted besides the system's store, named by "CAFILE" in section "APP"
// of the settings file (for a portal with its own CA, and for tests), or by
// the environment variable VANTEXOR_CAFILE, which comes first.

#include <string>

// The file to trust, "" for none.
std::string TrustAnchorFile();
// A tool's own choice, in place of the setting ("" returns to it).
void SetTrustAnchorFile(const std::string& path);
