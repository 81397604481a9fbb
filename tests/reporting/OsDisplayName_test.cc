/*
 * Checks the text that GetOsDisplayName builds from a version record: product name, edition,
 * width, service pack and build number. Two helpers make the records, and a table compares
 * complete strings, so spaces and commas count as much as the words. The other tests cover a
 * missing record, versions that are turned down and a text longer than the limit.
 */
#include "reporting/OsDisplayName.h"

#include <gtest/gtest.h>

namespace {

// Each record gets build 7601 whatever its version, so the build in the expected texts follows
// from this helper and not from the product. Product information stays unset until WithProduct
// adds it.
platform::OsVersionRecord Record(uint32_t major, uint32_t minor, uint8_t productType,
                                 uint16_t architecture, uint16_t suiteMask = 0,
                                 std::string servicePack = "") {
  platform::OsVersionRecord r;
  r.major = major;
  r.minor = minor;
  r.build = 7601;
  r.platformId = 2;
  r.productType = productType;
  r.architecture = architecture;
  r.suiteMask = suiteMask;
  r.servicePack = std::move(servicePack);
  return r;
}

// Works on a copy of the record. For the 6.0 and 6.1 records, edition and width appear in the text
// only when this information is present.
platform::OsVersionRecord WithProduct(platform::OsVersionRecord r, uint32_t type) {
  r.hasProductInfo = true;
  r.productInfoType = type;
  return r;
}

// These are the numbers Windows itself uses for a workstation and a server, and below for the x86,
// Itanium and x64 processor architectures.
constexpr uint8_t kWork = 1;
constexpr uint8_t kServer = 3;
constexpr uint16_t kX86 = 0, kIa64 = 6, kX64 = 9;

TEST(GetOsDisplayName, ProductTable) {
  platform::OsVersionRecord r2 = Record(5, 2, kServer, kX86, 0x0080);
  r2.serverR2 = 1;
  // A version without a product name still succeeds; the name is simply left out, so two spaces
  // stand before the build.
  platform::OsVersionRecord build62 = Record(6, 2, kWork, kX64);
  build62.build = 9200;
  // Several suite flags can be set at once, and the table fixes which one wins: 0x4080 gives
  // Compute Cluster over Datacenter, and 0x0082 gives Datacenter over Enterprise.
  struct Case {
    platform::OsVersionRecord record;
    const char* expected;
  } cases[] = {
      {WithProduct(Record(6, 1, kWork, kX64, 0, "Service Pack 1"), 3),
       "Microsoft Windows7 Home Premium Edition, 64-bit Service Pack 1 (build 7601)"},
      {Record(5, 1, kWork, kX86, 0, "Service Pack 3"),
       "Microsoft Windows XP Professional Service Pack 3 (build 7601)"},
      {Record(5, 1, kWork, kX86, 0x0200), "Microsoft Windows XP Home Edition (build 7601)"},
      {build62, "Microsoft  (build 9200)"},
      {Record(5, 2, kServer, kX86, 0x2000),
       "Microsoft Windows Storage Server 2003Standard Edition (build 7601)"},
      // Without the product-type query neither edition nor width.
      {Record(6, 0, kWork, kX64), "Microsoft Windows Vista  (build 7601)"},
      {WithProduct(Record(6, 0, kServer, kX86), 8),
       "Microsoft Windows Server 2008 Datacenter Edition, 32-bit (build 7601)"},
      // A product type not in the table adds no edition; Itanium no width.
      {WithProduct(Record(6, 0, kServer, kIa64), 5), "Microsoft Windows Server 2008  (build 7601)"},
      {r2, "Microsoft Windows Server 2003 R2, Datacenter Edition (build 7601)"},
      {Record(5, 2, kWork, kX64), "Microsoft Windows XP Professional x64 Edition (build 7601)"},
      // Storage server only when the mask is exactly that flag.
      {Record(5, 2, kServer, kX86, 0x2002),
       "Microsoft Windows Server 2003, Enterprise Edition (build 7601)"},
      {Record(5, 2, kServer, kX86, 0x4080),
       "Microsoft Windows Server 2003, Compute Cluster Edition (build 7601)"},
      {Record(5, 2, kServer, kX86, 0x0400),
       "Microsoft Windows Server 2003, Web Edition (build 7601)"},
      {Record(5, 2, kServer, kX64),
       "Microsoft Windows Server 2003, Standard x64 Edition (build 7601)"},
      {Record(5, 2, kServer, kX64, 0x0082),
       "Microsoft Windows Server 2003, Datacenter x64 Edition (build 7601)"},
      {Record(5, 2, kServer, kIa64, 0x0002),
       "Microsoft Windows Server 2003, Enterprise Edition for Itanium-based Systems (build 7601)"},
      {Record(5, 2, kServer, kIa64), "Microsoft Windows Server 2003,  (build 7601)"},
      {Record(5, 0, kWork, kX86), "Microsoft Windows 2000 Professional (build 7601)"},
      {Record(5, 0, kServer, kX86, 0x0082),
       "Microsoft Windows 2000 Datacenter Server (build 7601)"},
      {Record(5, 0, kServer, kX86, 0x0002), "Microsoft Windows 2000 Advanced Server (build 7601)"},
      {Record(5, 0, kServer, kX86), "Microsoft Windows 2000 Server (build 7601)"},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_TRUE(GetOsDisplayName(&c.record, text));
    EXPECT_EQ(text, c.expected);
  }
}

TEST(GetOsDisplayName, UnreadableOrUnsupportedLeaveTheTextAlone) {
  std::string text = "kept";
  // A null record returns true without writing anything, so a true result does not mean that the
  // text was filled.
  EXPECT_TRUE(GetOsDisplayName(nullptr, text));
  EXPECT_EQ(text, "kept");
  platform::OsVersionRecord old = Record(4, 0, kWork, kX86);
  EXPECT_FALSE(GetOsDisplayName(&old, text));
  // The version is that of Windows XP, so the platform number alone causes the refusal.
  platform::OsVersionRecord notNt = Record(5, 1, kWork, kX86);
  notNt.platformId = 1;
  EXPECT_FALSE(GetOsDisplayName(&notNt, text));
  EXPECT_EQ(text, "kept");
}

TEST(GetOsDisplayName, LongServicePackIsCutToTheBuffer) {
  // The words before the service pack take 34 characters, so with 300 more the text would reach at
  // least 334 without the limit.
  platform::OsVersionRecord r = Record(5, 1, kWork, kX86, 0, std::string(300, 'S'));
  std::string text;
  ASSERT_TRUE(GetOsDisplayName(&r, text));
  EXPECT_EQ(text.size(), kMaxOsDisplayName);
  // rfind from position 0 tests for a prefix: the cut takes the end of the text, not its start.
  EXPECT_EQ(text.rfind("Microsoft Windows XP Professional SSS", 0), 0u);
}

}  // namespace
