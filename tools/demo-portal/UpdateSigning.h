#pragma once
// The signature the demo portal serves beside its newer launcher, so that a
// launcher with the matching "UPDATEKEY" accepts the update: Ed25519 over
// the whole file with a private key file as vantexor-update-signer writes it.

#include <string>

// The base64 text of the signature of `content` (with a line end), or false
// with the reason in `error`.
bool SignUpdate(const std::string& keyPath, const std::string& content, std::string& signature,
                std::string& error);
