#pragma once
// The browser's share of the network settings (SetBrowserNetwork): the
// proxies of the launcher's web context and the extra trust anchor, which
// WebKit has no setting for, applied one certificate at a time when a load
// fails with TLS errors.

#include <webkit2/webkit2.h>

#include <string>

namespace platform::linux_detail {

// True (and the certificate allowed for the URI's host) when the extra
// anchor file verifies `certificate` for that host.
bool AllowIfTrustedByAnchor(WebKitWebContext* context, const char* uri,
                            GTlsCertificate* certificate);
// "unknown issuer", "wrong name", "certificate expired", ...
std::string TlsErrorsText(GTlsCertificateFlags errors);
// Answers a proxy's request for credentials with those of its proxy URL,
// once per request; false (WebKit's own handling) for anything else.
bool AnswerProxyAuthentication(WebKitAuthenticationRequest* request);

}  // namespace platform::linux_detail
