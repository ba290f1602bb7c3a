// Start-up's failure exits: one line on the error stream and the status 101.
#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/page_files.hpp"
#include "shell/start_failure.hpp"

namespace {

const EmbeddedPageTable kNoPageFiles{};

}  // namespace

TEST(StartFailure, AContextThatCannotBeBuiltEndsTheProgramWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The page files and configuration as a broken build would hand them over.
  EXPECT_EXIT(build_context_on_big_stack([] { return build_app_context_from("not json", kNoPageFiles, {}); }),
              ::testing::ExitedWithCode(kStartFailureStatus),
              "^the generated application context failed during its creation: the application configuration is not "
              "JSON\n$");
  EXPECT_EXIT(build_context_on_big_stack([]() -> Result<AppContext> { throw std::runtime_error("page table"); }),
              ::testing::ExitedWithCode(101), "failed during its creation: page table\n$");
}

TEST(StartFailure, TheProgramsOwnContextBuildsOnItsThread) {
  const AppContext context = build_context_on_big_stack([] { return app_context_thread_main(embedded_page_table()); });
  EXPECT_EQ(context.identity.identifier, "kr.varno.kelmo.desktop");
}

TEST(StartFailure, AFatalTextIsOneLineAndStatus101) {
  EXPECT_EXIT(exit_for_start_failure("바노 켈모를 띄우지 못했습니다: 화면에 연결하지 못했습니다"),
              ::testing::ExitedWithCode(101), "^바노 켈모를 띄우지 못했습니다: 화면에 연결하지 못했습니다\n$");
}
