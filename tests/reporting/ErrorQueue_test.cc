/*
 * Checks the queue of error codes that is kept as values under a registry key until they are
 * reported. QueueError adds a code under a name made of the time and a counter, GetQueuedError
 * looks at the oldest one without taking it, and DeleteQueuedErrors removes from the front.
 * Reading also tidies up: it trims a queue that is too long, passes over zeros and drops a queue
 * whose front it cannot read. The fixture reads and writes the key directly, to see what is stored
 * and to plant values QueueError would not write.
 */
#include "reporting/ErrorQueue.h"

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "platform/registry.h"
#include "support/TempDir.h"

using namespace platform::registry;

namespace {

class ErrorQueueTest : public ::testing::Test {
 protected:
  // The store lies in the test's own temporary folder, so no codes are carried over from one test
  // to the next.
  void SetUp() override { SetStorePath(m_dir / "registry.db"); }
  void TearDown() override { SetStorePath(""); }

  // The queue's value names and codes, in enumeration order.
  std::vector<std::pair<std::string, uint32_t>> Queue() {
    std::vector<std::pair<std::string, uint32_t>> values;
    KeyHandle key = 0;
    // A missing key gives an empty list, just as a key without values does; QueueExists tells the
    // two apart.
    if (OpenRegKey(kHkeyCurrentUser, kErrLogKey, &key) != kErrorSuccess) return values;
    std::string name;
    std::vector<uint8_t> data;
    for (uint32_t i = 0; EnumRegValue(key, i, &name, nullptr, &data) == kErrorSuccess; ++i) {
      // The four bytes are stored lowest first, so 101 is 65 00 00 00 in hex. Data of another size
      // is listed as code 0.
      uint32_t code = data.size() == 4 ? data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24 : 0;
      values.emplace_back(name, code);
    }
    CloseRegKey(key);
    return values;
  }
  void SetFrontRaw(const std::string& name, uint32_t type, std::vector<uint8_t> bytes) {
    KeyHandle key = 0;
    // Creates the key if it is not there yet, so a bad value can be planted before anything was
    // queued.
    ASSERT_EQ(CreateRegKey(kHkeyCurrentUser, kErrLogKey, &key), kErrorSuccess);
    ASSERT_EQ(SetRegValue(key, name, type, bytes.data(), static_cast<uint32_t>(bytes.size())),
              kErrorSuccess);
    CloseRegKey(key);
  }
  bool QueueExists() {
    KeyHandle key = 0;
    bool exists = OpenRegKey(kHkeyCurrentUser, kErrLogKey, &key) == kErrorSuccess;
    if (exists) CloseRegKey(key);
    return exists;
  }

  TempDir m_dir;
};

TEST_F(ErrorQueueTest, OldestFirstAndDeletedFromTheFront) {
  EXPECT_EQ(GetQueuedError(), 0u);  // no key at all
  ASSERT_TRUE(QueueError(101));
  ASSERT_TRUE(QueueError(202));
  ASSERT_TRUE(QueueError(603));
  EXPECT_EQ(GetQueuedError(), 101u);
  EXPECT_EQ(GetQueuedError(), 101u);  // reading does not take it
  DeleteQueuedErrors(1);
  EXPECT_EQ(GetQueuedError(), 202u);
  DeleteQueuedErrors(5);  // more than there are
  EXPECT_EQ(GetQueuedError(), 0u);
  EXPECT_TRUE(Queue().empty());
}

TEST_F(ErrorQueueTest, NamesInOneSecondDifferInTheCounter) {
  ASSERT_TRUE(QueueError(1));
  ASSERT_TRUE(QueueError(2));
  auto values = Queue();
  ASSERT_EQ(values.size(), 2u);
  for (const auto& [name, code] : values) {
    ASSERT_EQ(name.size(), 15u) << name;
    EXPECT_EQ(name.find_first_not_of("0123456789"), std::string::npos) << name;
  }
  EXPECT_NE(values[0].first, values[1].first);
  int first = std::stoi(values[0].first.substr(12));
  int second = std::stoi(values[1].first.substr(12));
  // The counter goes from 999 back to 000. Only the last three digits are compared, so the test
  // also holds when the clock moves to the next second between the two calls.
  EXPECT_EQ(second, (first + 1) % 1000);
}

TEST(QueuedErrorName, LocalTimeThenThreeDigitCounter) {
  std::tm local{};
  local.tm_year = 2009 - 1900;
  local.tm_mon = 2;  // March
  local.tm_mday = 7;
  local.tm_hour = 8;
  local.tm_min = 5;
  local.tm_sec = 9;
  // Leaves it to mktime whether summer time applies. As the time is built from local fields, the
  // expected name is the same in every time zone.
  local.tm_isdst = -1;
  int64_t when = std::mktime(&local);
  EXPECT_EQ(QueuedErrorName(when, 0), "090307080509000");
  EXPECT_EQ(QueuedErrorName(when, 42), "090307080509042");
  EXPECT_EQ(QueuedErrorName(when, 999), "090307080509999");
}

TEST_F(ErrorQueueTest, MoreThanTwoHundredLoseTheOldestAtTheNextRead) {
  for (uint32_t code = 1; code <= 250; ++code) ASSERT_TRUE(QueueError(code));
  // The read drops 250 - 200 = 50 codes from the front, which leaves 51 to 250.
  EXPECT_EQ(GetQueuedError(), 51u);
  auto values = Queue();
  ASSERT_EQ(values.size(), 200u);
  EXPECT_EQ(values.front().second, 51u);
  EXPECT_EQ(values.back().second, 250u);
}

TEST_F(ErrorQueueTest, UnreadableFrontDropsTheWholeQueue) {
  struct Case {
    const char* what;
    uint32_t type;
    std::vector<uint8_t> bytes;
  };
  // The binary case has the four bytes of a valid number, so it shows that the type is checked as
  // well as the size.
  const Case cases[] = {
      {"text", kRegSz, {'7', 0}},
      {"short dword", kRegDword, {1, 2}},
      {"binary", kRegBinary, {1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written first and named to sort first too: it is the front in the
    // order of writing and under wine, which enumerates values by name.
    SetFrontRaw("0front", c.type, c.bytes);
    ASSERT_TRUE(QueueError(301));
    // The good code 301 behind the bad value is lost with it, since the whole key is removed.
    EXPECT_EQ(GetQueuedError(), 0u);
    EXPECT_FALSE(QueueExists());
  }
  // The queue starts anew afterwards.
  ASSERT_TRUE(QueueError(401));
  EXPECT_EQ(GetQueuedError(), 401u);
}

TEST_F(ErrorQueueTest, ZeroAtTheFrontDoesNotHoldBackTheRest) {
  SetFrontRaw("0zero", kRegDword, {0, 0, 0, 0});  // the front however enumerated
  ASSERT_TRUE(QueueError(102));
  // Zero is also the answer for an empty queue, so returning a stored zero would hide the codes
  // behind it. The read removes it and goes on to 102.
  EXPECT_EQ(GetQueuedError(), 102u);
  ASSERT_EQ(Queue().size(), 1u);
}

TEST_F(ErrorQueueTest, QueueBelowAnotherKeyStillGoesWhole) {
  // Someone made a subkey under the queue: dropping it takes that too.
  KeyHandle sub = 0;
  // Creating the subkey also creates the queue's key above it. A plain delete of a Windows
  // registry key fails while it has subkeys, so dropping the queue has to remove the whole tree.
  ASSERT_EQ(CreateRegKey(kHkeyCurrentUser, std::string(kErrLogKey) + "\\stray", &sub),
            kErrorSuccess);
  CloseRegKey(sub);
  SetFrontRaw("front", kRegSz, {'x', 0});
  EXPECT_EQ(GetQueuedError(), 0u);
  EXPECT_FALSE(QueueExists());
}

}  // namespace
