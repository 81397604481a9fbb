/*
 * Turns the configuration document into a LauncherConfig and decides whether an update is wanted.
 * The root's "element" children are gathered once in an ElementList, and a RequiredReader fetches
 * the required values from them in a fixed order. After its first failure the reader answers null
 * to every further request, so the reading needs no exit after each step and the caller learns the
 * first gap only. The root's own "src" and "md5" are optional and bypass the reader.
 */
#include "documents/LauncherConfig.h"

#include <cstring>
#include <vector>

#include "base/Text.h"
#include "documents/CBXmlDocument.h"
#include "documents/PlainNumbers.h"
#include "http/HttpUrl.h"

namespace {

// The "element" children and the first of them that matches a type (and,
// for properties, a name).
class ElementList {
 public:
  // The pointers are borrowed from the document, which must outlive this list.
  explicit ElementList(const CBXmlNode& root) { root.GetChildren("element", m_elements); }

  // Document order decides between duplicates. An element without the attribute being compared is
  // passed over, not reported.
  const CBXmlNode* Find(const char* type, const char* name = nullptr) const {
    for (const CBXmlNode* element : m_elements) {
      const char* elementType = element->GetAttributeValue("type");
      if (elementType == nullptr || std::strcmp(elementType, type) != 0) continue;
      if (name != nullptr) {
        const char* elementName = element->GetAttributeValue("name");
        if (elementName == nullptr || std::strcmp(elementName, name) != 0) continue;
      }
      return element;
    }
    return nullptr;
  }

 private:
  std::vector<CBXmlNode*> m_elements;
};

// Reads required attributes one after the other and remembers the first
// that was missing.
class RequiredReader {
 public:
  RequiredReader(const ElementList& elements, std::string* missing)
      : m_elements(elements), m_missing(missing) {}

  bool Ok() const { return m_ok; }

  // The element of a type (or property name); null, and failure, when none.
  const CBXmlNode* Element(const char* type, const char* name = nullptr) {
    if (!m_ok) return nullptr;
    const CBXmlNode* element = m_elements.Find(type, name);
    // Properties all share one type, so the name is what tells the reader of `missing` which one
    // was absent.
    if (element == nullptr) Fail(name != nullptr ? name : type, nullptr);
    return element;
  }

  const char* Value(const CBXmlNode* element, const char* label, const char* attribute) {
    // A null element means that Element has already recorded the failure; recording again would
    // replace its label with a less exact one.
    if (!m_ok || element == nullptr) return nullptr;
    const char* value = element->GetAttributeValue(attribute);
    if (value == nullptr) Fail(label, attribute);
    return value;
  }

  // x, y, cx and cy as left, top, right = x + cx, bottom = y + cy.
  bool Rect(const CBXmlNode* element, const char* label, platform::Rect& rect) {
    const char* x = Value(element, label, "x");
    const char* y = Value(element, label, "y");
    const char* cx = Value(element, label, "cx");
    const char* cy = Value(element, label, "cy");
    // All four texts are fetched before any is converted, so a failure leaves `rect` as it was,
    // and past this point none of them is null.
    if (!m_ok) return false;
    // Sums wrap as 32-bit numbers rather than overflow.
    auto add = [](int32_t a, int32_t b) {
      return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
    };
    rect.left = PlainDecimal(x);
    rect.top = PlainDecimal(y);
    // With x = 10 and cx = 200, right becomes 210.
    rect.right = add(rect.left, PlainDecimal(cx));
    rect.bottom = add(rect.top, PlainDecimal(cy));
    return true;
  }

 private:
  // A missing element is reported as "bg", a missing attribute of it as "bg src".
  void Fail(const char* label, const char* attribute) {
    m_ok = false;
    if (m_missing != nullptr) {
      *m_missing = label;
      if (attribute != nullptr) *m_missing += std::string(" ") + attribute;
    }
  }

  const ElementList& m_elements;
  std::string* m_missing;
  bool m_ok = true;
};

}  // namespace

std::string StripScheme(const std::string& url) {
  if (HasHttpsScheme(url)) return url;
  size_t scheme = url.find("://");
  return scheme == std::string::npos ? url : url.substr(scheme + 3);
}

// Swaps the outer two bytes: 0xFF8000 becomes 0x0080FF. Bits above the lowest 24 are dropped.
uint32_t ColourFromRgbHex(uint32_t rgb) {
  uint32_t red = (rgb >> 16) & 0xFF;
  uint32_t green = (rgb >> 8) & 0xFF;
  uint32_t blue = rgb & 0xFF;
  return red | (green << 8) | (blue << 16);
}

bool ReadLauncherConfig(const uint8_t* body, size_t length, LauncherConfig& config,
                        std::string* missing) {
  // The length runs up to the first zero byte: the document is expected in
  // UTF-8 (a UTF-16 body stops after its first character and fails).
  const void* zero = body != nullptr ? std::memchr(body, 0, length) : nullptr;
  if (zero != nullptr) length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - body);
  CBXmlDocument doc;
  const CBXmlNode* root = doc.LoadBytes(body, length) ? doc.Root() : nullptr;
  if (root == nullptr || std::strcmp(root->Name(), "config") != 0) {
    if (missing != nullptr) *missing = "document";
    return false;
  }
  // Without "src" the update URL keeps the value it came in with, whereas "md5" is reset to empty,
  // which UpdateWanted takes as no update.
  if (const char* src = root->GetAttributeValue("src")) config.updateUrl = StripScheme(src);
  const char* md5 = root->GetAttributeValue("md5");
  config.md5 = md5 != nullptr ? md5 : "";

  ElementList elements(*root);
  RequiredReader read(elements, missing);

  const CBXmlNode* session = read.Element("sessionServer");
  // Each value is stored only when it was read, so the fields after the first gap keep what the
  // caller put there.
  if (const char* addr = read.Value(session, "sessionServer", "addr")) config.sessionServer = addr;
  if (const char* port = read.Value(session, "sessionServer", "port"))
    config.sessionPort = PlainDecimal(port);

  const CBXmlNode* bg = read.Element("bg");
  if (const char* src = read.Value(bg, "bg", "src")) config.bgUrl = StripScheme(src);
  if (const char* colour = read.Value(bg, "bg", "transparentColor")) {
    config.transparentColor = ColourFromRgbHex(PlainHex(colour));
  }

  const CBXmlNode* browser = read.Element("browser");
  if (const char* src = read.Value(browser, "browser", "src"))
    config.launcherUrl = StripScheme(src);
  // The result can be ignored here and below: the reader remembers the failure and Ok() reports it
  // at the end.
  read.Rect(browser, "browser", config.browser);
  read.Rect(read.Element("minimize"), "minimize", config.minimize);
  read.Rect(read.Element("close"), "close", config.close);

  if (const char* value =
          read.Value(read.Element("property", "gameInfoURL"), "gameInfoURL", "value")) {
    config.gameInfoUrl = StripScheme(value);
  }
  if (const char* value =
          read.Value(read.Element("property", "appCommandURL"), "appCommandURL", "value")) {
    config.appCommandUrl = value;
  }
  if (const char* value =
          read.Value(read.Element("property", "jsEventHandler"), "jsEventHandler", "value")) {
    config.jsEventHandler = value;
  }
  return read.Ok();
}

bool UpdateWanted(int noVersionCheck, uint32_t selfUpdate, const std::string& md5,
                  const std::string& updateUrl, const std::function<std::string()>& ownDigest) {
  if (noVersionCheck != 0 || selfUpdate != 0 || md5.empty()) return false;
  std::string digest = ownDigest();
  // An own digest that could not be computed is empty and so differs from `md5`, which is not
  // empty here: the update is then wanted if there is a URL.
  return !EqualsNoCase(digest, md5) && !updateUrl.empty();
}
