/*
 * Maps a locale name to a Windows language identifier by splitting it into language, country and
 * modifier and scanning a fixed table once. An entry that matches all three parts wins at once;
 * otherwise the scan remembers the country's plain entry and the language's first entry as
 * fallbacks, in that order of preference. The order of the table therefore carries meaning: moving
 * a language's first entry changes what its unlisted countries get. The table is constant, so
 * calls share no mutable state.
 */
#include "reporting/LanguageId.h"

#include <string_view>

#include "base/Text.h"

namespace {

// Answers for the C and POSIX locales before the table is consulted, so it has to agree with the
// table's en/US entry.
constexpr uint16_t kEnglishUnitedStates = 0x0409;

// The first entry of each language is its main identifier.
constexpr LanguageEntry kLanguages[] = {
    {"af", "ZA", "", 0x0436},         {"am", "ET", "", 0x045E},
    {"ar", "SA", "", 0x0401},         {"ar", "IQ", "", 0x0801},
    {"ar", "EG", "", 0x0C01},         {"ar", "LY", "", 0x1001},
    {"ar", "DZ", "", 0x1401},         {"ar", "MA", "", 0x1801},
    {"ar", "TN", "", 0x1C01},         {"ar", "OM", "", 0x2001},
    {"ar", "YE", "", 0x2401},         {"ar", "SY", "", 0x2801},
    {"ar", "JO", "", 0x2C01},         {"ar", "LB", "", 0x3001},
    {"ar", "KW", "", 0x3401},         {"ar", "AE", "", 0x3801},
    {"ar", "BH", "", 0x3C01},         {"ar", "QA", "", 0x4001},
    {"arn", "CL", "", 0x047A},        {"as", "IN", "", 0x044D},
    {"az", "AZ", "", 0x042C},         {"az", "AZ", "cyrillic", 0x082C},
    {"ba", "RU", "", 0x046D},         {"be", "BY", "", 0x0423},
    {"bg", "BG", "", 0x0402},         {"bn", "IN", "", 0x0445},
    {"bn", "BD", "", 0x0845},         {"bo", "CN", "", 0x0451},
    {"br", "FR", "", 0x047E},         {"bs", "BA", "", 0x141A},
    {"bs", "BA", "cyrillic", 0x201A}, {"ca", "ES", "", 0x0403},
    {"ca", "ES", "valencia", 0x0803}, {"chr", "US", "", 0x045C},
    {"co", "FR", "", 0x0483},         {"cs", "CZ", "", 0x0405},
    {"cy", "GB", "", 0x0452},         {"da", "DK", "", 0x0406},
    {"de", "DE", "", 0x0407},         {"de", "CH", "", 0x0807},
    {"de", "AT", "", 0x0C07},         {"de", "LU", "", 0x1007},
    {"de", "LI", "", 0x1407},         {"dsb", "DE", "", 0x082E},
    {"dv", "MV", "", 0x0465},         {"el", "GR", "", 0x0408},
    {"en", "US", "", 0x0409},         {"en", "GB", "", 0x0809},
    {"en", "AU", "", 0x0C09},         {"en", "CA", "", 0x1009},
    {"en", "NZ", "", 0x1409},         {"en", "IE", "", 0x1809},
    {"en", "ZA", "", 0x1C09},         {"en", "JM", "", 0x2009},
    {"en", "BZ", "", 0x2809},         {"en", "TT", "", 0x2C09},
    {"en", "ZW", "", 0x3009},         {"en", "PH", "", 0x3409},
    {"en", "HK", "", 0x3C09},         {"en", "IN", "", 0x4009},
    {"en", "MY", "", 0x4409},         {"en", "SG", "", 0x4809},
    {"es", "ES", "", 0x0C0A},         {"es", "MX", "", 0x080A},
    {"es", "GT", "", 0x100A},         {"es", "CR", "", 0x140A},
    {"es", "PA", "", 0x180A},         {"es", "DO", "", 0x1C0A},
    {"es", "VE", "", 0x200A},         {"es", "CO", "", 0x240A},
    {"es", "PE", "", 0x280A},         {"es", "AR", "", 0x2C0A},
    {"es", "EC", "", 0x300A},         {"es", "CL", "", 0x340A},
    {"es", "UY", "", 0x380A},         {"es", "PY", "", 0x3C0A},
    {"es", "BO", "", 0x400A},         {"es", "SV", "", 0x440A},
    {"es", "HN", "", 0x480A},         {"es", "NI", "", 0x4C0A},
    {"es", "PR", "", 0x500A},         {"es", "US", "", 0x540A},
    {"es", "CU", "", 0x5C0A},         {"et", "EE", "", 0x0425},
    {"eu", "ES", "", 0x042D},         {"fa", "IR", "", 0x0429},
    {"ff", "SN", "", 0x0867},         {"fi", "FI", "", 0x040B},
    {"fil", "PH", "", 0x0464},        {"fo", "FO", "", 0x0438},
    {"fr", "FR", "", 0x040C},         {"fr", "BE", "", 0x080C},
    {"fr", "CA", "", 0x0C0C},         {"fr", "CH", "", 0x100C},
    {"fr", "LU", "", 0x140C},         {"fr", "MC", "", 0x180C},
    {"fr", "RE", "", 0x200C},         {"fr", "CD", "", 0x240C},
    {"fr", "SN", "", 0x280C},         {"fr", "CM", "", 0x2C0C},
    {"fr", "CI", "", 0x300C},         {"fr", "ML", "", 0x340C},
    {"fr", "MA", "", 0x380C},         {"fr", "HT", "", 0x3C0C},
    {"fy", "NL", "", 0x0462},         {"ga", "IE", "", 0x083C},
    {"gd", "GB", "", 0x0491},         {"gl", "ES", "", 0x0456},
    {"gsw", "FR", "", 0x0484},        {"gu", "IN", "", 0x0447},
    {"ha", "NG", "", 0x0468},         {"haw", "US", "", 0x0475},
    {"he", "IL", "", 0x040D},         {"hi", "IN", "", 0x0439},
    {"hr", "HR", "", 0x041A},         {"hr", "BA", "", 0x101A},
    {"hsb", "DE", "", 0x042E},        {"hu", "HU", "", 0x040E},
    {"hy", "AM", "", 0x042B},         {"id", "ID", "", 0x0421},
    {"ig", "NG", "", 0x0470},         {"ii", "CN", "", 0x0478},
    {"is", "IS", "", 0x040F},         {"it", "IT", "", 0x0410},
    {"it", "CH", "", 0x0810},         {"iu", "CA", "", 0x045D},
    {"ja", "JP", "", 0x0411},         {"ka", "GE", "", 0x0437},
    {"kk", "KZ", "", 0x043F},         {"kl", "GL", "", 0x046F},
    {"km", "KH", "", 0x0453},         {"kn", "IN", "", 0x044B},
    {"ko", "KR", "", 0x0412},         {"kok", "IN", "", 0x0457},
    {"ks", "IN", "", 0x0460},         {"ku", "IQ", "", 0x0492},
    {"ckb", "IQ", "", 0x0492},        {"ky", "KG", "", 0x0440},
    {"lb", "LU", "", 0x046E},         {"lo", "LA", "", 0x0454},
    {"lt", "LT", "", 0x0427},         {"lv", "LV", "", 0x0426},
    {"mi", "NZ", "", 0x0481},         {"mk", "MK", "", 0x042F},
    {"ml", "IN", "", 0x044C},         {"mn", "MN", "", 0x0450},
    {"mn", "CN", "", 0x0850},         {"mni", "IN", "", 0x0458},
    {"moh", "CA", "", 0x047C},        {"mr", "IN", "", 0x044E},
    {"ms", "MY", "", 0x043E},         {"ms", "BN", "", 0x083E},
    {"mt", "MT", "", 0x043A},         {"my", "MM", "", 0x0455},
    {"nb", "NO", "", 0x0414},         {"no", "NO", "", 0x0414},
    {"nn", "NO", "", 0x0814},         {"ne", "NP", "", 0x0461},
    {"ne", "IN", "", 0x0861},         {"nl", "NL", "", 0x0413},
    {"nl", "BE", "", 0x0813},         {"nso", "ZA", "", 0x046C},
    {"oc", "FR", "", 0x0482},         {"om", "ET", "", 0x0472},
    {"or", "IN", "", 0x0448},         {"pa", "IN", "", 0x0446},
    {"pa", "PK", "", 0x0846},         {"pl", "PL", "", 0x0415},
    {"prs", "AF", "", 0x048C},        {"ps", "AF", "", 0x0463},
    {"pt", "BR", "", 0x0416},         {"pt", "PT", "", 0x0816},
    {"quz", "BO", "", 0x046B},        {"quz", "EC", "", 0x086B},
    {"quz", "PE", "", 0x0C6B},        {"rm", "CH", "", 0x0417},
    {"ro", "RO", "", 0x0418},         {"ro", "MD", "", 0x0818},
    {"ru", "RU", "", 0x0419},         {"ru", "MD", "", 0x0819},
    {"rw", "RW", "", 0x0487},         {"sa", "IN", "", 0x044F},
    {"sah", "RU", "", 0x0485},        {"sd", "IN", "", 0x0459},
    {"sd", "PK", "", 0x0859},         {"se", "NO", "", 0x043B},
    {"se", "SE", "", 0x083B},         {"se", "FI", "", 0x0C3B},
    {"si", "LK", "", 0x045B},         {"sk", "SK", "", 0x041B},
    {"sl", "SI", "", 0x0424},         {"sma", "NO", "", 0x183B},
    {"sma", "SE", "", 0x1C3B},        {"smj", "NO", "", 0x103B},
    {"smj", "SE", "", 0x143B},        {"smn", "FI", "", 0x243B},
    {"sms", "FI", "", 0x203B},        {"so", "SO", "", 0x0477},
    {"sq", "AL", "", 0x041C},         {"sr", "RS", "", 0x281A},
    {"sr", "RS", "latin", 0x241A},    {"sr", "ME", "", 0x2C1A},
    {"sr", "ME", "cyrillic", 0x301A}, {"sr", "BA", "", 0x1C1A},
    {"sr", "BA", "latin", 0x181A},    {"st", "ZA", "", 0x0430},
    {"sv", "SE", "", 0x041D},         {"sv", "FI", "", 0x081D},
    {"sw", "KE", "", 0x0441},         {"syr", "SY", "", 0x045A},
    {"ta", "IN", "", 0x0449},         {"ta", "LK", "", 0x0849},
    {"te", "IN", "", 0x044A},         {"tg", "TJ", "", 0x0428},
    {"th", "TH", "", 0x041E},         {"ti", "ET", "", 0x0473},
    {"ti", "ER", "", 0x0873},         {"tk", "TM", "", 0x0442},
    {"tn", "ZA", "", 0x0432},         {"tn", "BW", "", 0x0832},
    {"tr", "TR", "", 0x041F},         {"ts", "ZA", "", 0x0431},
    {"tt", "RU", "", 0x0444},         {"tzm", "DZ", "", 0x085F},
    {"ug", "CN", "", 0x0480},         {"uk", "UA", "", 0x0422},
    {"ur", "PK", "", 0x0420},         {"ur", "IN", "", 0x0820},
    {"uz", "UZ", "", 0x0443},         {"uz", "UZ", "cyrillic", 0x0843},
    {"ve", "ZA", "", 0x0433},         {"vi", "VN", "", 0x042A},
    {"wo", "SN", "", 0x0488},         {"xh", "ZA", "", 0x0434},
    {"yo", "NG", "", 0x046A},         {"zh", "CN", "", 0x0804},
    {"zh", "TW", "", 0x0404},         {"zh", "HK", "", 0x0C04},
    {"zh", "SG", "", 0x1004},         {"zh", "MO", "", 0x1404},
    {"zu", "ZA", "", 0x0435},
};

}  // namespace

// The span views a constant array with static storage, so it stays valid for the whole run.
// Identifiers are not unique in it: nb and no share 0x0414, and ku and ckb share 0x0492, so a
// search from identifier back to language can find more than one entry.
std::span<const LanguageEntry> LanguageTable() {
  return kLanguages;
}

uint16_t LanguageIdFromLocale(const std::string& locale) {
  // language[_COUNTRY][.codeset][@modifier]
  std::string_view name = locale;
  // Stays empty when the name has no @ part, which lets a plain name such as sr_RS match the entry
  // with the empty modifier exactly and return 0x281A.
  std::string modifier;
  // The modifier comes off before the codeset because it stands last: cutting de_DE.UTF-8@euro at
  // the dot first would throw the modifier away together with the codeset.
  if (size_t at = name.find('@'); at != std::string_view::npos) {
    modifier = ToLowerAscii(name.substr(at + 1));
    name = name.substr(0, at);
  }
  // Without a dot, find gives npos and substr keeps the whole name.
  name = name.substr(0, name.find('.'));
  // Tested after both cuts, so that C.UTF-8 counts as C and a name consisting only of a modifier
  // counts as empty. The comparison is case-sensitive: a lower-case c goes on to the table,
  // matches no language and gives 0.
  if (name.empty() || name == "C" || name == "POSIX") return kEnglishUnitedStates;
  // Either separator is accepted, so de_AT and de-AT yield the same parts. Only the first one
  // splits: zh-Hant-TW becomes language zh and country HANT-TW, which no entry has, and so gets
  // the main zh identifier 0x0804.
  size_t split = name.find_first_of("_-");
  // Case is folded to the table's spelling because the entries are compared exactly: FR_fr is
  // looked up as fr and FR.
  std::string language = ToLowerAscii(name.substr(0, split));
  // A bare language leaves the country empty. Since every table entry names a country, de can only
  // reach its main identifier, 0x0407.
  std::string country = split == std::string_view::npos ? "" : ToUpperAscii(name.substr(split + 1));

  // The first entry seen for the language, whatever its country: the last resort.
  const LanguageEntry* main = nullptr;
  // The country's entry without a modifier, used when the locale's own modifier is not listed:
  // de_LU@euro gives 0x1007.
  const LanguageEntry* inCountry = nullptr;
  for (const LanguageEntry& entry : kLanguages) {
    if (entry.language != language) continue;
    // Set before the country test, so that an unlisted country still leaves a fallback: es_XX ends
    // at 0x0C0A, the entry for Spain.
    if (main == nullptr) main = &entry;
    if (entry.country != country) continue;
    // Only a match of all three parts may end the scan early. For sr_RS@latin the plain sr/RS
    // entry comes first and merely becomes the fallback; the latin entry after it then gives
    // 0x241A.
    if (entry.modifier == modifier) return entry.id;
    // An entry with some other modifier never becomes the fallback: sr_ME@latin takes the plain
    // 0x2C1A, not the cyrillic 0x301A.
    if (entry.modifier.empty() && inCountry == nullptr) inCountry = &entry;
  }
  // The country outranks the language's first entry: fr_CA with an unlisted modifier gives 0x0C0C,
  // not 0x040C.
  if (inCountry != nullptr) return inCountry->id;
  // Any entry of the language sets main, so it is null only for a language the table lacks.
  return main != nullptr ? main->id : 0;
}
