// CExplorer2's event routing and CWebPage's script calls over the headless
// browser.

#include <gtest/gtest.h>

#include "bridge/CExplorer2.h"
#include "bridge/CWebPage.h"
#include "bridge/PortalHost.h"
#include "support/HeadlessWindow.h"

namespace {

// Records what CExplorer2 forwards. It cancels a navigation when the address contains "cancel", so
// a test picks the answer through the address alone.
struct RecordingTarget : IFromExplorer2 {
  void IFromExplorer2_OnDocumentComplete(CExplorer2*, uintptr_t document,
                                         const std::string& url) override {
    completes.push_back({document, url});
  }
  void IFromExplorer2_OnBeforeNavigate2(CExplorer2*, const std::string& url,
                                        const std::string& source, bool& cancel) override {
    navigations.push_back(url);
    sources.push_back(source);
    cancel = url.find("cancel") != std::string::npos;
  }
  std::vector<std::pair<uintptr_t, std::string>> completes;
  std::vector<std::string> navigations;
  std::vector<std::string> sources;
};

// Frames complete both before and after the page, since a browser may report them in either order.
// Of the four completions raised here, one may reach the target.
TEST(CExplorer2, InnerFramesNeverReachTheTargetBeforeOrAfterThePage) {
  platform::HeadlessBrowser view;
  CExplorer2 explorer(view);
  RecordingTarget target;
  view.RaiseDocumentComplete("http://h/dropped", true, "");  // no target yet
  explorer.SetEventTarget(&target);

  explorer.Navigate("http://h/page");
  // Navigate moves the ready state to 1, and the completed page moves it to 4.
  EXPECT_EQ(explorer.GetReadyState(), 1);
  view.RaiseDocumentComplete("http://h/frame1", false, "");
  view.RaiseDocumentComplete("http://h/page", true, "A=1");
  view.RaiseDocumentComplete("http://h/frame2", false, "");
  ASSERT_EQ(target.completes.size(), 1u);
  EXPECT_EQ(target.completes[0].second, "http://h/page");
  // The document value given to the target is the one GetDocument returns, so a receiver can
  // attach to the page from inside the event.
  EXPECT_EQ(target.completes[0].first, explorer.GetDocument());
  EXPECT_EQ(explorer.GetCookie(), "A=1");
  EXPECT_EQ(explorer.GetReadyState(), 4);
}

TEST(CExplorer2, BeforeNavigateHandsTheCancelFlagBack) {
  platform::HeadlessBrowser view;
  CExplorer2 explorer(view);
  EXPECT_FALSE(view.RaiseBeforeNavigate("http://h/cancel"));  // no target: goes on
  RecordingTarget target;
  explorer.SetEventTarget(&target);
  // The result of RaiseBeforeNavigate is the cancel flag as the target left it. No source is
  // passed here, and the target then receives the address itself as source.
  EXPECT_TRUE(view.RaiseBeforeNavigate("http://h/cancel", false));
  EXPECT_FALSE(view.RaiseBeforeNavigate("http://h/go", true, "http://frame/doc"));
  EXPECT_EQ(target.navigations, (std::vector<std::string>{"http://h/cancel", "http://h/go"}));
  EXPECT_EQ(target.sources, (std::vector<std::string>{"http://h/cancel", "http://frame/doc"}));
}

// Walks one CWebPage through its states in order: never attached, refused attachments, attached,
// and attached to a document that is no longer shown. The later steps build on the earlier ones.
TEST(CWebPage, FailuresAndTheirTexts) {
  platform::HeadlessBrowser view;
  CExplorer2 explorer(view);
  CWebPage page;
  // Without an attached document there is no script to reach, so the call fails before the browser
  // is asked.
  EXPECT_FALSE(page.CallScriptFunction("f", "0", "", "init", ""));
  EXPECT_EQ(page.GetErrorText(), "JSCall Error:\nCannot GetScript");
  EXPECT_FALSE(page.AttachDocument(nullptr, 1));
  EXPECT_EQ(page.GetErrorText(), "JSCall Error:\nNULL pointer");
  EXPECT_FALSE(page.AttachDocument(&explorer, 0));

  view.RaiseDocumentComplete("http://h/launcher", true, "");
  uintptr_t launcher = explorer.GetDocument();
  // A value that differs from the current document is refused, which keeps a page from being
  // attached to a document the browser does not show.
  EXPECT_FALSE(page.AttachDocument(&explorer, launcher + 7));
  EXPECT_EQ(page.GetErrorText(), "JSCall Error:\nFailed to get HTML document COM object");
  ASSERT_TRUE(page.AttachDocument(&explorer, launcher));
  EXPECT_TRUE(page.CallScriptFunction("f", "0", "7", "getVersion", "{ver:\"1,0,0,1\"}"));
  // The first argument names the script function; the other four are passed to it in the same
  // order.
  ASSERT_EQ(view.m_calls.size(), 1u);
  EXPECT_EQ(view.m_calls[0].function, "f");
  EXPECT_EQ(view.m_calls[0].args,
            (std::array<std::string, 4>{"0", "7", "getVersion", "{ver:\"1,0,0,1\"}"}));

  // A page without the function: the call fails, quietly.
  view.m_undefinedFunctions = {"g"};
  // The result is still true because the document could be reached. A missing function shows up in
  // the error text alone, so a caller must not read true as proof that the script ran.
  EXPECT_TRUE(page.CallScriptFunction("g", "0", "", "x", ""));
  EXPECT_EQ(page.GetErrorText(), "JSCall Error:\nUnknown name.");

  // Another document shown: calls to the attached one fail until the page
  // is attached again.
  view.RaiseDocumentComplete("http://elsewhere/", true, "");
  EXPECT_FALSE(page.CallScriptFunction("f", "0", "", "x", ""));
  EXPECT_EQ(page.GetErrorText(), "JSCall Error:\nCannot GetScript");
  // Still the one call from before: neither the undefined function nor the call to the replaced
  // document was recorded.
  EXPECT_EQ(view.m_calls.size(), 1u);
}

TEST(PortalHost, HostsAndPortalDocuments) {
  struct Case {
    const char* url;
    const char* host;
  };
  // UrlHost lowers the case, drops port 80 and skips a user name and password before "@". The host
  // ends at the first slash, so a portal name in the path has no effect. Addresses without a
  // network host give an empty text.
  const Case hosts[] = {
      {"http://Portal.Example:8780/vantexor/launcher.aspx", "portal.example:8780"},
      {"portal.example:8780/vantexor/x", "portal.example:8780"},
      {"https://portal.example/", "portal.example"},
      {"http://portal.example:80/a", "portal.example"},
      {"http://user:pw@evil.example/portal.example", "evil.example"},
      {"127.0.0.1:8780", "127.0.0.1:8780"},
      {"about:blank", ""},
      {"data:text/html,portal.example", ""},
      {"file:///tmp/x.html", ""},
      {"", ""},
  };
  for (const Case& c : hosts) EXPECT_EQ(UrlHost(c.url), c.host) << c.url;

  // Neither address has a scheme. A document matches when its host and port equal those of the
  // launcher page or of the server; the path plays no part, as "other/frame.html" shows.
  const char* launcher = "pages.example/vantexor/launcher.aspx";
  const char* server = "127.0.0.1:8780";
  EXPECT_TRUE(IsPortalDocument("http://PAGES.example/vantexor/launcher.aspx", launcher, server));
  EXPECT_TRUE(IsPortalDocument("http://pages.example/other/frame.html", launcher, server));
  EXPECT_TRUE(IsPortalDocument("http://127.0.0.1:8780/vantexor/start.aspx", launcher, server));
  // One digit in the port is enough for another origin.
  EXPECT_FALSE(IsPortalDocument("http://127.0.0.1:8781/", launcher, server));
  // The host is compared whole, so a name that merely begins with the portal's host does not
  // match.
  EXPECT_FALSE(IsPortalDocument("http://pages.example.evil/", launcher, server));
  EXPECT_FALSE(IsPortalDocument("about:blank", launcher, server));
  // An empty host must not match an empty launcher or server, or a blank page would pass before
  // the configuration is known.
  EXPECT_FALSE(IsPortalDocument("", "", ""));
  // The scheme is part of the origin: a plain page of the portal's host
  // gives no commands to an https portal; an http portal's host and port
  // over https is still the portal (its pages moved to TLS).
  EXPECT_TRUE(IsPortalDocument("https://pages.example/vantexor/launcher.aspx", launcher, server));
  EXPECT_TRUE(IsPortalDocument("https://127.0.0.1:8780/vantexor/x", launcher, server));
  EXPECT_FALSE(IsPortalDocument("https://127.0.0.1:8781/vantexor/x", launcher, server));
  EXPECT_FALSE(IsPortalDocument("ftp://pages.example/x", launcher, server));
  const char* secureLauncher = "https://pages.example/vantexor/launcher.aspx";
  const char* secureServer = "https://portal.example:8443";
  EXPECT_TRUE(
      IsPortalDocument("https://pages.example:443/vantexor/x.aspx", secureLauncher, secureServer));
  EXPECT_TRUE(IsPortalDocument("HTTPS://PORTAL.example:8443/vantexor/start.aspx", secureLauncher,
                               secureServer));
  EXPECT_FALSE(IsPortalDocument("http://pages.example/vantexor/launcher.aspx", secureLauncher,
                                secureServer));
  EXPECT_FALSE(IsPortalDocument("http://portal.example:8443/", secureLauncher, secureServer));
  // Port 80 is the default for http but not for https, so here it stays in the origin and makes it
  // differ.
  EXPECT_FALSE(IsPortalDocument("https://pages.example:80/", secureLauncher, secureServer));
  // The colons inside the brackets belong to the IPv6 address; just the one after "]" starts the
  // port.
  EXPECT_EQ(UrlOrigin("https://[::1]:443/x"), "https://[::1]");
  // An address without a scheme counts as http, so its port 80 is dropped as well.
  EXPECT_EQ(UrlOrigin("pages.example:80/x"), "http://pages.example");
}

}  // namespace
