// Load and unload work as the DLL's attach and detach notifications run it: the engine
// starts from nothing on every load and is gone after unload.
#include <gtest/gtest.h>

#include "module/module_lifetime.h"
#include "tests/support/block_file.h"
#include "tests/support/host_folder.h"
#include "tests/support/test_support.h"

namespace varnel {
namespace {

using testing::HostRecord;
using testing::block_file_bytes;
using testing::HostFolder;

int32_t call_code(std::string_view code, float mode, float* written = nullptr) {
  HostRecord r(250);
  r.set_code(code);
  r.set_param(1, 1);
  r.set_param(2, mode);
  const int32_t ret = call_engine(r.address());
  if (written != nullptr) *written = r.result(249);
  return ret;
}

TEST(ModuleLifetime, EveryLoadStartsFromNothing) {
  HostFolder dir;
  dir.write_block("993001", block_file_bytes({"S1"}));
  for (int load = 0; load < 3; ++load) {
    ASSERT_EQ(module_init(), 1);
    TallyEngine* engine = engine_globals();
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(engine->catalogue().empty());
    EXPECT_TRUE(engine->pending_catalogue().empty());
    EXPECT_EQ(engine->slot_count(), 0);
    engine->set_run_directory(dir.path());
    EXPECT_EQ(call_code("993001", 0), 249);
    EXPECT_EQ(call_code("993001", 0), 249);  // completes
    EXPECT_EQ(call_code("S1", 0), 249);
    float tally = -1;
    call_code("993001", 1, &tally);
    EXPECT_EQ(tally, 1.0f);
    release_engine_globals();
    EXPECT_EQ(engine_globals(), nullptr);
  }
}

TEST(ModuleLifetime, UnloadWithoutCallsAndCallsWithoutEngine) {
  ASSERT_EQ(module_init(), 1);
  release_engine_globals();
  release_engine_globals();  // nothing left to release
  EXPECT_EQ(call_code("993001", 0), -1);
}

}  // namespace
}  // namespace varnel
