/*
 * Applies the process's proxy and CA settings to the shared web context, then answers the
 * questions a page load raises about them later. SetBrowserNetwork turns the configured text into
 * WebKit's proxy settings and keeps two things back in file-level state: the CA file path and the
 * proxies with their credentials. WebKit is given proxy addresses without credentials, so
 * AnswerProxyAuthentication looks them up when a proxy asks. AllowIfTrustedByAnchor uses the kept
 * CA path to judge a certificate WebKit has refused, and TlsErrorsText words the refusals that
 * stand. SetBrowserNetwork has to run before the loads it should affect, and g_lock guards both
 * pieces of state.
 */
#include "platform/linux/webkit_network.h"

#include <mutex>
#include <vector>

#include "platform/browser.h"
#include "platform/linux/webkit_context.h"

namespace platform {

namespace {

std::mutex g_lock;
std::string g_caFile;

// A proxy as WebKit is given it, and the credentials its URL carried.
struct BrowserProxy {
  std::string uri;  // "http://host:port", without credentials
  std::string host;
  int port = 0;
  std::string user, password;
};
// Holds at most two entries, http before https, one for each scheme that has a proxy set.
std::vector<BrowserProxy> g_proxies;

// "[http://][user:password@]host[:port]" (port 1080 unless given, as for
// the HTTP client).
bool ParseBrowserProxy(const std::string& text, BrowserProxy& proxy) {
  std::string uri = text.find("://") == std::string::npos ? "http://" + text : text;
  // The password flag makes GLib split "bob:pw@" into user "bob" and password "pw"; without it
  // both would come back as the user.
  GUri* parsed =
      g_uri_parse(uri.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_HAS_PASSWORD), nullptr);
  if (parsed == nullptr) return false;
  bool ok = g_strcmp0(g_uri_get_scheme(parsed), "http") == 0 && g_uri_get_host(parsed) != nullptr &&
            *g_uri_get_host(parsed) != '\0';
  if (ok) {
    proxy.host = g_uri_get_host(parsed);
    proxy.port = g_uri_get_port(parsed) > 0 ? g_uri_get_port(parsed) : 1080;
    proxy.user = g_uri_get_user(parsed) != nullptr ? g_uri_get_user(parsed) : "";
    proxy.password = g_uri_get_password(parsed) != nullptr ? g_uri_get_password(parsed) : "";
    bool literal6 = proxy.host.find(':') != std::string::npos;
    proxy.uri = "http://" + (literal6 ? "[" + proxy.host + "]" : proxy.host) + ":" +
                std::to_string(proxy.port);
  }
  g_uri_unref(parsed);
  return ok;
}

// no_proxy entries in GLib's ignore-host form: a domain also covers its
// subdomains, as for the HTTP client.
std::vector<std::string> IgnoreHosts(const std::string& noProxy) {
  std::vector<std::string> hosts;
  size_t from = 0;
  while (from < noProxy.size()) {
    size_t comma = noProxy.find(',', from);
    std::string entry =
        noProxy.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    from = comma == std::string::npos ? noProxy.size() : comma + 1;
    size_t first = entry.find_first_not_of(" \t");
    size_t last = entry.find_last_not_of(" \t");
    if (first == std::string::npos) continue;
    entry = entry.substr(first, last - first + 1);
    if (entry.front() == '.') entry.erase(0, 1);
    if (entry.empty()) continue;
    hosts.push_back(entry);
    // An entry made only of digits, dots and colons, or one starting with a bracket, is taken as
    // an address and gets no subdomain pattern.
    if (entry.front() != '[' && entry.find_first_not_of("0123456789.:") != std::string::npos)
      hosts.push_back("*." + entry);
  }
  return hosts;
}

}  // namespace

void SetBrowserNetwork(const BrowserNetwork& network) {
  {
    // The CA path is stored before the early returns below, so it takes effect even when no proxy
    // is set.
    std::lock_guard<std::mutex> guard(g_lock);
    g_caFile = network.caFile;
  }
  if (network.httpProxy.empty() && network.httpsProxy.empty()) return;  // the system's own settings
  // This call makes the shared context if there is none yet, and SetBrowserMemoryLimit refuses
  // from then on; a memory limit must therefore be set first.
  WebKitWebsiteDataManager* manager =
      webkit_web_context_get_website_data_manager(linux_detail::LauncherWebContext());
  if (network.noProxy == "*") {
    webkit_website_data_manager_set_network_proxy_settings(
        manager, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
    return;
  }
  std::vector<std::string> ignore = IgnoreHosts(network.noProxy);
  std::vector<const char*> list;
  // The list borrows its pointers from `ignore`, which must stay alive and unchanged until the
  // settings are made; the null added after the loop ends the array.
  for (const std::string& host : ignore) list.push_back(host.c_str());
  list.push_back(nullptr);
  // The default proxy serves no scheme of its own: each is named.
  WebKitNetworkProxySettings* settings =
      webkit_network_proxy_settings_new("direct://", list.data());
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_proxies.clear();
    for (const auto& [scheme, text] :
         {std::pair<const char*, std::string>{"http", network.httpProxy},
          std::pair<const char*, std::string>{"https", network.httpsProxy}}) {
      if (text.empty()) continue;
      BrowserProxy proxy;
      // A setting that is no http proxy URL leads nowhere, as the HTTP
      // client fails it.
      if (!ParseBrowserProxy(text, proxy)) proxy.uri = "http://0.0.0.0:1";
      webkit_network_proxy_settings_add_proxy_for_scheme(settings, scheme, proxy.uri.c_str());
      // A setting that did not parse is stored too, but with an empty user, so
      // AnswerProxyAuthentication passes over it.
      g_proxies.push_back(proxy);
    }
  }
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                         settings);
  webkit_network_proxy_settings_free(settings);
}

namespace linux_detail {

// Returns true only after the chain and the host name have verified against the configured CA file
// and the exemption is in place; the caller may then load the address again. Each failure on the
// way returns false and leaves the context as it was.
bool AllowIfTrustedByAnchor(WebKitWebContext* context, const char* uri,
                            GTlsCertificate* certificate) {
  std::string caFile;
  {
    // The path is copied so that the lock is not held while the file is read and the chain
    // verified.
    std::lock_guard<std::mutex> guard(g_lock);
    caFile = g_caFile;
  }
  if (caFile.empty() || uri == nullptr || certificate == nullptr) return false;
  GError* error = nullptr;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, &error);
  if (parsed == nullptr) {
    g_clear_error(&error);
    return false;
  }
  std::string host = g_uri_get_host(parsed) != nullptr ? g_uri_get_host(parsed) : "";
  g_uri_unref(parsed);
  GTlsDatabase* anchors = g_tls_file_database_new(caFile.c_str(), &error);
  // Either condition can hold alone: a null database comes with an error to clear, while an empty
  // host leaves a loaded database to release.
  if (anchors == nullptr || host.empty()) {
    g_clear_error(&error);
    if (anchors != nullptr) g_object_unref(anchors);
    return false;
  }
  GSocketConnectable* identity = g_network_address_new(host.c_str(), 443);
  GTlsCertificateFlags flags =
      g_tls_database_verify_chain(anchors, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER,
                                  identity, nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
  g_clear_error(&error);
  g_object_unref(identity);
  g_object_unref(anchors);
  // One set flag is enough to refuse, so a certificate from this CA that has expired or names
  // another host stays blocked. A verification that could not be carried out also returns a flag,
  // which is why the error itself can be dropped above.
  if (flags != 0) return false;
  // The exemption covers this one certificate on this one host, not whatever else the CA has
  // issued.
  webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
  return true;
}

// False means the request is not a proxy's and is left to WebKit; true means it has been answered
// here, with credentials or by cancelling.
bool AnswerProxyAuthentication(WebKitAuthenticationRequest* request) {
  if (!webkit_authentication_request_is_for_proxy(request)) return false;
  // Credentials that were refused once are not offered again.
  if (webkit_authentication_request_is_retry(request)) {
    webkit_authentication_request_cancel(request);
    return true;
  }
  const char* host = webkit_authentication_request_get_host(request);
  guint port = webkit_authentication_request_get_port(request);
  std::lock_guard<std::mutex> guard(g_lock);
  for (const BrowserProxy& proxy : g_proxies) {
    // Credentials go only to the host and port they were configured for. When both schemes use the
    // same proxy, the first entry that has a user wins.
    if (host == nullptr || proxy.host != host || proxy.port != static_cast<int>(port) ||
        proxy.user.empty())
      continue;
    WebKitCredential* credential = webkit_credential_new(proxy.user.c_str(), proxy.password.c_str(),
                                                         WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
    webkit_authentication_request_authenticate(request, credential);
    webkit_credential_free(credential);
    return true;
  }
  // No stored credentials fit, so the request is cancelled and the user is not prompted.
  webkit_authentication_request_cancel(request);
  return true;
}

// Joins the texts of the set flags in table order: expired together with unknown CA gives "unknown
// issuer, certificate expired". With no listed flag set, the result is "failed".
std::string TlsErrorsText(GTlsCertificateFlags errors) {
  struct Name {
    GTlsCertificateFlags flag;
    const char* text;
  };
  const Name names[] = {
      {G_TLS_CERTIFICATE_UNKNOWN_CA, "unknown issuer"},
      {G_TLS_CERTIFICATE_BAD_IDENTITY, "wrong name"},
      {G_TLS_CERTIFICATE_EXPIRED, "certificate expired"},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, "not yet valid"},
      {G_TLS_CERTIFICATE_REVOKED, "revoked"},
      {G_TLS_CERTIFICATE_INSECURE, "insecure"},
      {G_TLS_CERTIFICATE_GENERIC_ERROR, "failed"},
  };
  std::string text;
  for (const Name& name : names) {
    if ((errors & name.flag) == 0) continue;
    if (!text.empty()) text += ", ";
    text += name.text;
  }
  return text.empty() ? "failed" : text;
}

}  // namespace linux_detail

}  // namespace platform
