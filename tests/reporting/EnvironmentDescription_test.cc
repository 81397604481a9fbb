/*
 * Checks the text that describes a machine in a report, and the parts it is made from. The
 * formatting, the Linux system name, the language number and the processor name are each computed
 * from fixed inputs, so their results are compared exactly. The processor name is read through a
 * query function, which lets a fake processor stand in for the real one. DescribeEnvironment
 * gathers the facts from the running machine, so its tests look only at the line for the language
 * and at the shape of the whole text.
 */
#include "reporting/EnvironmentDescription.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <map>
#include <regex>

#include "reporting/CpuName.h"
#include "reporting/LanguageId.h"
#include "support/UserFolders.h"

namespace {

TEST(FormatEnvironment, FiveLinesAndTheVersionLimit) {
  EnvironmentFacts facts{"Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-27-amd64)", 1036,
                         "  Intel(R) Xeon(R) CPU", 8589934592ull, "2.44.3"};
  EXPECT_EQ(FormatEnvironment(facts),
            "OS:Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-27-amd64)\r\nOSLANG:1036\r\n"
            "CPU:  Intel(R) Xeon(R) CPU\r\nMEMORY:8589934592\r\nIEVER:2.44.3");
  // Fifteen characters are still written. At sixteen the value is left out altogether, not cut,
  // while its label stays.
  facts.browserVersion = std::string(15, '9');
  EXPECT_NE(FormatEnvironment(facts).find("\r\nIEVER:999999999999999"), std::string::npos);
  facts.browserVersion = std::string(16, '9');
  // The label with its line break is eight characters long, so these last eight show that nothing
  // follows it.
  EXPECT_EQ(FormatEnvironment(facts).substr(FormatEnvironment(facts).size() - 8), "\r\nIEVER:");
}

TEST(LinuxOsDescription, NameAndKernelWithinTheLimit) {
  EXPECT_EQ(LinuxOsDescription("Debian GNU/Linux 12 (bookworm)", "6.1.0-27-amd64"),
            "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-27-amd64)");
  EXPECT_EQ(LinuxOsDescription("", ""), "");
  EXPECT_EQ(LinuxOsDescription("Linux", ""), "Linux");
  // Cut at 127 bytes, never inside a character ("é" is two bytes).
  std::string cut = LinuxOsDescription(std::string(126, 'a') + "\xC3\xA9", "6.1");
  // The 126 letters and the two bytes of "é" make 128, one over the limit. Byte 127 would be half
  // a character, so the cut falls back to 126, and the kernel part is lost with it.
  EXPECT_EQ(cut, std::string(126, 'a'));
  EXPECT_EQ(LinuxOsDescription(std::string(200, 'b'), "6.1").size(), 127u);
}

// A Windows identifier holds the language in its low ten bits and the regional variant above them:
// de_AT is 3 * 1024 + 7 = 3079. The codeset after the dot does not change the result. A modifier
// does where the table tells variants apart, as for sr_RS and sr_RS@latin, but not in it_IT@euro.
// An unknown language gives 0.
TEST(LanguageIdFromLocale, WindowsNumbering) {
  const std::map<std::string, uint16_t> cases = {
      {"en_US.UTF-8", 1033},
      {"fr_FR.UTF-8", 1036},
      {"de_DE", 1031},
      {"pl_PL.ISO-8859-2", 1045},
      {"tr_TR.UTF-8", 1055},
      {"it_IT@euro", 1040},
      {"en_GB.UTF-8", 2057},
      {"pt_BR", 1046},
      {"pt_PT", 2070},
      {"es_ES", 3082},
      {"es_MX", 2058},
      {"zh_CN.GB18030", 2052},
      {"zh_TW", 1028},
      {"ja_JP.EUC-JP", 1041},
      {"ko_KR", 1042},
      {"ru_RU.KOI8-R", 1049},
      {"de_AT", 3079},
      {"fr_CA", 3084},
      {"nb_NO", 1044},
      {"sv_FI", 2077},
      {"sr_RS", 0x281A},
      {"sr_RS@latin", 0x241A},
      {"uz_UZ@cyrillic", 0x0843},
      {"ca_ES@valencia", 0x0803},
      {"en-US", 1033},
      {"de", 1031},
      {"de_BE.UTF-8", 1031},  // a country the table lacks: the language's main one
      // The C and POSIX locales, and none set, are English (United States).
      {"C", 1033},
      {"POSIX", 1033},
      {"C.UTF-8", 1033},
      {"C.utf8", 1033},
      {"", 1033},
      {"xx_YY", 0},
      {"c_US", 0},
  };
  for (const auto& [locale, id] : cases) EXPECT_EQ(LanguageIdFromLocale(locale), id) << locale;
}

// No entry is hidden behind an earlier one, whatever codeset the locale
// names.
TEST(LanguageIdFromLocale, EveryEntryOfTheTableMapsToItsIdentifier) {
  // Without this check an empty table would pass, as the loop would have nothing to compare.
  ASSERT_GT(LanguageTable().size(), 200u);
  for (const LanguageEntry& entry : LanguageTable()) {
    std::string locale = std::string(entry.language) + "_" + std::string(entry.country);
    std::string modifier = entry.modifier.empty() ? "" : "@" + std::string(entry.modifier);
    EXPECT_EQ(LanguageIdFromLocale(locale + modifier), entry.id) << locale + modifier;
    // The codeset stands before the modifier in a locale name, so it is put between the country
    // and the "@".
    EXPECT_EQ(LanguageIdFromLocale(locale + ".UTF-8" + modifier), entry.id) << locale + modifier;
  }
}

// A processor whose identification answers from a table.
CpuidQuery FakeCpu(uint32_t highest, const std::string& brand) {
  // Captures by copy, because the returned query outlives the arguments of FakeCpu.
  return [=](uint32_t function, platform::CpuidRegisters& r) {
    // This function number asks for the highest extended function, which CpuBrandText needs to
    // know how many parts of the name it may read.
    if (function == 0x80000000u) {
      r = {highest, 0, 0, 0};
      return true;
    }
    uint32_t words[4] = {};
    // Each brand function carries 16 bytes of the name: 0x80000002 starts at byte 0, 0x80000003 at
    // 16 and 0x80000004 at 32. Bytes past the end of the name stay zero.
    size_t base = 16 * (function - 0x80000002u);
    for (size_t i = 0; i < 16 && base + i < brand.size(); ++i) {
      // The first character goes into the lowest byte of a register: byte 5 lands in words[1],
      // shifted by 8. The cast to unsigned char keeps bytes from 0x80 up from spreading ones over
      // the higher bits.
      words[i / 4] |= static_cast<uint32_t>(static_cast<unsigned char>(brand[base + i]))
                      << (8 * (i % 4));
    }
    r = {words[0], words[1], words[2], words[3]};
    return true;
  };
}

TEST(CpuBrandText, RegistersInOrderLeadingBlanksKept) {
  const std::string brand = "       Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz";  // 47 bytes
  EXPECT_EQ(CpuBrandText(FakeCpu(0x80000008u, brand)), brand);
  // Only the first two brand functions: the text stops after 32 bytes.
  EXPECT_EQ(CpuBrandText(FakeCpu(0x80000003u, brand)), brand.substr(0, 32));
  // The highest function lies below the first brand function, so there is no name to read. A query
  // that fails gives the same empty text.
  EXPECT_EQ(CpuBrandText(FakeCpu(0x80000001u, brand)), "");
  EXPECT_EQ(CpuBrandText([](uint32_t, platform::CpuidRegisters&) { return false; }), "");
}

TEST(DescribeEnvironment, TheCAndPosixLocalesSpeakUsEnglish) {
  for (const char* locale : {"C", "POSIX", "C.UTF-8"}) {
    ScopedEnv lcAll("LC_ALL", locale);
    EXPECT_NE(DescribeEnvironment().find("\r\nOSLANG:1033\r\n"), std::string::npos) << locale;
  }
}

TEST(DescribeEnvironment, ThisMachine) {
  std::string text = DescribeEnvironment();
#if defined(_WIN32)
  // Windows is named from its version record; no browser control there yet.
  std::regex shape(
      "OS:Microsoft Windows[^\r\n]{0,107} \\(build [0-9]+\\)\r\nOSLANG:[1-9][0-9]*\r\n"
      "CPU:[^\r\n]*\r\nMEMORY:[1-9][0-9]*\r\nIEVER:");
#else
  std::regex shape(
      "OS:[^\r\n]{1,127} \\(kernel [^\r\n]+\\)\r\nOSLANG:[0-9]+\r\nCPU:[^\r\n]*\r\n"
      "MEMORY:[1-9][0-9]*\r\nIEVER:([0-9]+\\.[0-9]+\\.[0-9]+)?");
#endif
  // The whole text must match, so an additional line or a line break at the end fails too.
  EXPECT_TRUE(std::regex_match(text, shape)) << text;
}

}  // namespace
