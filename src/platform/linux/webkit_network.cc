#include "platform/linux/webkit_network.h"

#include <mutex>
#include <vector>

#include "platform/browser.h"

namespace platform {

namespace {

std::mutex g_lock;
std::string g_caFile;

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
    if (entry.front() != '[' && entry.find_first_not_of("0123456789.:") != std::string::npos)
      hosts.push_back("*." + entry);
  }
  return hosts;
}

}  // namespace

void SetBrowserNetwork(const BrowserNetwork& network) {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_caFile = network.caFile;
  }
  if (network.httpProxy.empty() && network.httpsProxy.empty()) return;  // the system's own settings
  if (network.noProxy == "*") return;
  std::vector<std::string> ignore = IgnoreHosts(network.noProxy);
  std::vector<const char*> list;
  for (const std::string& host : ignore) list.push_back(host.c_str());
  list.push_back(nullptr);
  // The default proxy serves no scheme of its own: each is named.
  WebKitNetworkProxySettings* settings =
      webkit_network_proxy_settings_new("direct://", list.data());
  if (!network.httpProxy.empty())
    webkit_network_proxy_settings_add_proxy_for_scheme(settings, "http", network.httpProxy.c_str());
  if (!network.httpsProxy.empty())
    webkit_network_proxy_settings_add_proxy_for_scheme(settings, "https",
                                                       network.httpsProxy.c_str());
  WebKitWebsiteDataManager* manager =
      webkit_web_context_get_website_data_manager(webkit_web_context_get_default());
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                         settings);
  webkit_network_proxy_settings_free(settings);
}

namespace linux_detail {

bool AllowIfTrustedByAnchor(WebKitWebContext* context, const char* uri,
                            GTlsCertificate* certificate) {
  std::string caFile;
  {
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
  if (flags != 0) return false;
  webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
  return true;
}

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
