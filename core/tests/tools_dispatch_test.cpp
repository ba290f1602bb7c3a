#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/recording_handle.hpp"
#include "support/temp_dir.hpp"
#include "tools/tool_dispatch.hpp"

TEST(ToolCatalog, FiveToolsWithKeysInByteOrder) {
  const Json catalog = tool_catalog();
  ASSERT_EQ(catalog.size(), 5u);
  std::vector<std::string> names;
  for (const auto& tool : catalog) names.push_back(tool["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"list_allowed_folders", "list_dir", "read_file", "write_file", "search_files"}));

  EXPECT_EQ(catalog[0].dump(),
            R"({"description":"사용자가 이 프로그램에 열람을 허용한 폴더 목록과 각 폴더의 권한(읽기·쓰기·실행)을 돌려준다. 파일 도구를 쓰기 전에 먼저 이것을 불러 어디를 볼 수 있는지 확인하라.",)"
            R"("input_schema":{"additionalProperties":false,"properties":{},"type":"object"},"name":"list_allowed_folders"})");
  EXPECT_EQ(catalog[3].dump(),
            R"({"description":"텍스트 파일을 쓴다(덮어쓴다). 그 폴더에 '쓰기' 권한이 켜져 있어야 한다. 읽기만 허용된 폴더에서는 거절된다.",)"
            R"("input_schema":{"additionalProperties":false,"properties":{"content":{"description":"파일에 넣을 전체 내용","type":"string"},)"
            R"("path":{"description":"전체 경로","type":"string"}},"required":["path","content"],"type":"object"},"name":"write_file"})");
  EXPECT_EQ(catalog[4]["input_schema"].dump(),
            R"({"additionalProperties":false,"properties":{"query":{"description":"찾을 말","type":"string"}},"required":["query"],"type":"object"})");
  for (int i : {1, 2}) EXPECT_EQ(catalog[i]["input_schema"]["required"].dump(), R"(["path"])");
}

TEST(ToolSummary, ByExactNameWithStringArgumentsOnly) {
  const struct {
    const char* name;
    Json input;
    const char* summary;
  } cases[] = {
      {"list_dir", {{"path", "/a b"}}, "폴더 보기 — /a b"},
      {"read_file", {{"path", 7}}, "파일 읽기 — "},
      {"write_file", Json::array({"/x"}), "파일 쓰기 — "},
      {"search_files", Json::object(), "자료 찾기 — ''"},
      {"search_files", {{"query", "회의록"}}, "자료 찾기 — '회의록'"},
      {"list_allowed_folders", nullptr, "허용된 폴더 목록 확인"},
      {"LIST_DIR", {{"path", "/a"}}, "도구 LIST_DIR"},
  };
  for (const auto& c : cases) EXPECT_EQ(tool_summary(c.name, c.input), c.summary) << c.name;
}

TEST(GrantLines, OneLinePerGrantWithFlagWords) {
  const std::vector<Grant> grants{{"g1", "/home/me/docs", true, false, false, "t"}, {"g2", "/srv/x", false, true, true, "t"}};
  EXPECT_EQ(grant_lines(grants), (std::vector<std::string>{"/home/me/docs (읽기 허용 · 쓰기 없음 · 실행 없음)",
                                                            "/srv/x (읽기 없음 · 쓰기 허용 · 실행 허용)"}));
}

struct DispatchTest : ::testing::Test {
  TempDir dir;
  RecordingHandle handle{dir.path() / "data"};
  App& app = *handle.app();
};

TEST_F(DispatchTest, UnknownOrMiscasedNamesAreErrors) {
  for (const char* name : {"LIST_DIR", "list_dir ", "shell", ""}) {
    const auto out = run_tool(app, name, Json::object());
    EXPECT_TRUE(out.is_error) << name;
    EXPECT_EQ(out.text, fmt::format("'{}' 은(는) 이 프로그램에 없는 도구입니다.", name));
  }
  EXPECT_TRUE(app.broker.audit_tail(std::nullopt).empty());
}

TEST_F(DispatchTest, NoGrantsIsNotAnError) {
  const auto out = run_tool(app, "list_allowed_folders", "ignored");
  EXPECT_FALSE(out.is_error);
  EXPECT_EQ(out.text,
            "허용된 폴더가 없습니다. 사용자가 폴더를 승인하기 전에는 이 기계의 파일을 하나도 볼 수 없습니다. 사용자에게 왼쪽 '허용된 폴더'에서 폴더를 "
            "골라 달라고 말하세요.");
  EXPECT_TRUE(app.broker.audit_tail(std::nullopt).empty());
}
