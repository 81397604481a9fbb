// The launcher reads and writes its error queue in the registry from its
// first moment; every controller test process keeps that registry in a
// folder of its own, never the user's.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "support/TempDir.h"
#include "support/UserFolders.h"

namespace {

class PrivateRegistry : public ::testing::Environment {
 public:
  void SetUp() override {
    m_dir = std::make_unique<TempDir>();
    m_config = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", *m_dir / "config");
  }
  void TearDown() override {
    m_config.reset();
    m_dir.reset();
  }

 private:
  std::unique_ptr<TempDir> m_dir;
  std::unique_ptr<ScopedEnv> m_config;
};

[[maybe_unused]] ::testing::Environment* const g_privateRegistry =
    ::testing::AddGlobalTestEnvironment(new PrivateRegistry);

}  // namespace
