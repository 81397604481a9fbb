/*
 * Binds to one document of a browser and passes named script calls to its view. A document has to
 * be attached first, and each call checks again that the browser still shows it. Failures noticed
 * at once are written directly to the error text, and later ones arrive through the callback given
 * to the view.
 */
#include "bridge/CWebPage.h"

#include "bridge/CExplorer1.h"

namespace {

// The texts of the failures a script call can end with.
std::string FailureMessage(platform::ScriptOutcome outcome, const std::string& message) {
  switch (outcome) {
    case platform::ScriptOutcome::kNoFunction:
      return "Unknown name.";
    case platform::ScriptOutcome::kFailed:
      return message.empty() ? "FormatMessage Netive Error" : message;
    case platform::ScriptOutcome::kCalled:
      break;
  }
  return "";
}

}  // namespace

// Allocated up front because SetError and GetErrorText dereference it without a check.
CWebPage::CWebPage() : m_pErrorText(std::make_shared<std::string>()) {}

CWebPage::~CWebPage() = default;

bool CWebPage::AttachDocument(CExplorer1* browser, uintptr_t document) {
  if (browser == nullptr || document == 0) {
    SetError("NULL pointer");
    return false;
  }
  // From here a mismatch leaves nothing attached, while the null arguments refused above leave an
  // earlier attachment in place.
  m_pBrowser = nullptr;
  m_document = 0;
  if (browser->GetDocument() != document) {
    SetError("Failed to get HTML document COM object");
    return false;
  }
  m_pBrowser = browser;
  m_document = document;
  return true;
}

bool CWebPage::GetScriptDispatch() {
  if (m_pBrowser == nullptr) {
    SetError("NULL pointer");
    return false;
  }
  // A document the browser no longer shows has no script to call.
  return m_pBrowser->GetDocument() == m_document;
}

bool CWebPage::CallScriptFunction(const std::string& name, const std::string& p1,
                                  const std::string& p2, const std::string& p3,
                                  const std::string& p4) {
  if (!GetScriptDispatch()) {
    SetError("Cannot GetScript");
    return false;
  }
  // The callback holds only a weak pointer: if it runs after this object has gone, lock() gives
  // null and nothing is written.
  std::weak_ptr<std::string> errorText = m_pErrorText;
  bool handed = m_pBrowser->View().CallScriptFunction(
      name, {p1, p2, p3, p4},
      [errorText](platform::ScriptOutcome outcome, const std::string& message) {
        std::shared_ptr<std::string> text = errorText.lock();
        if (text && outcome != platform::ScriptOutcome::kCalled) {
          *text = "JSCall Error:\n" + FailureMessage(outcome, message);
        }
      });
  if (!handed) {
    SetError("Cannot GetScript");
    return false;
  }
  // True means only that the view took the call, not that the function ran.
  return true;
}
