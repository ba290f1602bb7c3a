// The window shell's logic that needs no display: the built-in application
// context, the page files, the policy, the routing of names, the opener's scope.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "shell/app_context.hpp"
#include "shell/data_folder.hpp"
#include "shell/page_revival.hpp"
#include "shell/pending_pick.hpp"
#include "shell/wildcard.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// With KELMO_SOURCE_DIR unset, the repository is taken to be the current folder, so the tests that
// compare against source files then depend on where they are started.
fs::path source_dir() {
  const char* dir = std::getenv("KELMO_SOURCE_DIR");
  return dir ? fs::path(dir) : fs::path(".");
}

// Gives one quoted hash source as a content security policy writes it. SHA-256 yields 32 bytes,
// which base64 turns into 44 characters, so the 128-byte buffer has room for them and for the
// closing NUL that EVP_EncodeBlock writes but leaves out of its returned length.
std::string sha256_source(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  unsigned char text[128];
  const int length = EVP_EncodeBlock(text, digest, static_cast<int>(size));
  return "'sha256-" + std::string(reinterpret_cast<char*>(text), static_cast<size_t>(length)) + "'";
}

// Built on the first call and shared by the tests after that, so they must treat it as read-only.
// A failed build throws with its message, which fails the calling test; the static then stays
// unset and the next call tries again.
const AppContext& context() {
  static const AppContext built = [] {
    auto made = build_app_context(embedded_page_table());
    if (!made) throw std::runtime_error(made.error());
    // What is returned is the content of the result, not the local itself, so without the move it
    // would be copied.
    return std::move(*made);
  }();
  return built;
}

// Where each key's source lies in the repository.
const std::vector<std::pair<std::string, fs::path>> kPageSources = {
    {"/index.html", "src/index.html"},
    {"/styles.css", "src/styles.css"},
    {"/app.js", "src/app.js"},
    {"/prompts.js", "src/prompts.js"},
    {"/base.js", "src/base.js"},
    {"/sidebar.js", "src/sidebar.js"},
    {"/stream.js", "src/stream.js"},
    {"/chat.js", "src/chat.js"},
    {"/files.js", "src/files.js"},
    {"/research.js", "src/research.js"},
    {"/guard.js", "src/guard.js"},
    {"/terminal.js", "src/terminal.js"},
    {"/brand.png", "src/brand.png"},
    {"/vendor/xterm.js", "node_modules/@xterm/xterm/lib/xterm.js"},
    {"/vendor/xterm.css", "node_modules/@xterm/xterm/css/xterm.css"},
    {"/vendor/addon-fit.js", "node_modules/@xterm/addon-fit/lib/addon-fit.js"},
};

}  // namespace

TEST(AppContext, CarriesTheIdentityAndPermissionsOfTheConfiguration) {
  const auto& identity = context().identity;
  EXPECT_EQ(identity.identifier, "kr.varno.kelmo.desktop");
  EXPECT_EQ(identity.product_name, "바노 켈모");
  EXPECT_EQ(identity.version_text, "0.1.0");
  EXPECT_EQ(identity.version.major, 0u);
  EXPECT_EQ(identity.version.minor, 1u);
  EXPECT_EQ(identity.version.patch, 0u);
  EXPECT_EQ(identity.package_name, "kelmo-desktop");
  EXPECT_EQ(context().start_page, "index.html");
  EXPECT_TRUE(context().global_bridge);
  // An exact count: a permission added to or taken from the configuration has to be matched by a
  // change here.
  EXPECT_EQ(context().permissions.size(), 90u);
  EXPECT_EQ(context().bundle_icons.front(), "icons/32x32.png");
  EXPECT_EQ(context().window_icon_png.size(), fs::file_size(source_dir() / "core/icons/32x32.png"));
}

TEST(AppContext, WindowIconIsA32PixelRgbaPicture) {
  // PNG signature, then IHDR: width, height, bit depth 8, colour type 6 (RGBA).
  const auto png = context().window_icon_png;
  // The last byte read below is at index 25, so 26 bytes are needed; ASSERT stops the test before
  // a shorter picture is indexed.
  ASSERT_GE(png.size(), 26u);
  // PNG numbers are big-endian: bytes 0, 0, 0, 32 give 32. The casts come before the shifts so
  // that a high first byte is not shifted into the sign bit of an int.
  const auto be32 = [&](size_t at) {
    return (uint32_t(png[at]) << 24) | (uint32_t(png[at + 1]) << 16) | (uint32_t(png[at + 2]) << 8) | png[at + 3];
  };
  // The signature starts with the non-ASCII byte 0x89, so the letters are compared from index 1.
  // The IHDR name follows the 8 signature bytes and the 4-byte chunk length, at index 12.
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(be32(16), 32u);
  EXPECT_EQ(be32(20), 32u);
  EXPECT_EQ(png[24], 8);
  EXPECT_EQ(png[25], 6);
}

TEST(AppContext, PolicyHasNineDirectivesInOrderWithScriptHashesAndBridge) {
  const auto policy = context().content_security_policy();
  std::vector<std::string> directives;
  // Splits at "; ". For the last directive find gives npos, and substr cuts the too-long count
  // down to the rest of the text. Because the loop also runs with start equal to the size, a
  // trailing "; " would add an empty tenth entry and fail the count below.
  for (size_t start = 0; start <= policy.size();) {
    const auto end = policy.find("; ", start);
    directives.push_back(policy.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  ASSERT_EQ(directives.size(), 9u) << policy;
  // The empty entries at 1 and 4 hold the places of script-src and connect-src, which are checked
  // separately below.
  const std::vector<std::string> fixed = {"default-src 'self'", "",           "style-src 'self' 'unsafe-inline'",
                                          "img-src 'self' data:", "",         "font-src 'self'",
                                          "object-src 'none'",  "base-uri 'self'", "form-action 'none'"};
  for (size_t i = 0; i < fixed.size(); ++i)
    if (!fixed[i].empty()) {
      EXPECT_EQ(directives[i], fixed[i]);
    }
  EXPECT_EQ(directives[4], "connect-src 'self' kelmo-bridge://localhost http://kelmo-bridge.localhost");

  // The whole directive is compared as one string, so the hashes must stand in the order of
  // kPageSources. They are taken over the raw bytes of each script on disk: an edited script no
  // longer matches a context built from its earlier text. Scripts absent from the disk, such as
  // vendor ones before node_modules is filled, are left out on both sides.
  std::string script_src = "script-src 'self'";
  for (const auto& [key, path] : kPageSources)
    if (key.ends_with(".js") && fs::exists(source_dir() / path))
      script_src += " " + sha256_source(read_whole_file(source_dir() / path));
  EXPECT_EQ(directives[1], script_src);
}

TEST(PageFiles, ServeEachSourceFileUnchangedUnderItsKey) {
  std::vector<std::string> expected_keys;
  for (const auto& [key, path] : kPageSources) {
    // A source that is absent here must be absent from the table too, since the key lists are
    // compared whole and in order at the end.
    if (!fs::exists(source_dir() / path)) continue;
    expected_keys.push_back(key);
    const auto file = context().page_files.get(key);
    // The message is evaluated only when the assertion fails, so error() is not asked of a result
    // that holds a file.
    ASSERT_TRUE(file) << key << ": " << file.error();
    EXPECT_EQ(file->bytes, read_whole_file(source_dir() / path)) << key;
  }
  // Once every file is there the table holds exactly the listed keys.
  EXPECT_EQ(context().page_files.keys(), expected_keys);
  EXPECT_EQ(context().page_files.get("/index.html")->content_type, "text/html; charset=utf-8");
  EXPECT_FALSE(context().page_files.get("/missing.js"));
  // Keys are matched with their leading slash; nothing adds it for the caller.
  EXPECT_FALSE(context().page_files.get("index.html"));
}

TEST(PageFiles, DamagedDataIsAnErrorNotAPage) {
  static const unsigned char garbage[] = {1, 2, 3, 4, 5};
  static const EmbeddedFile files[] = {{"/a.js", "text/javascript", garbage, 10}};
  static const EmbeddedPageTable table{files, {}};
  // The constructor takes the damaged table without complaint; the failure appears when the file
  // is asked for, and its message names the key.
  const auto file = PageFiles(table).get("/a.js");
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().find("/a.js"), std::string::npos);
}

TEST(BuiltinRoute, NamesGoToTheRouterOrArePermittedServedOrRefused) {
  // Served names are listed without the "shell:" prefix that callers put before them.
  const std::set<std::string, std::less<>> served = {"event|listen", "window|title"};
  struct Case {
    std::string name;
    std::string window;
    BuiltinRoute::Kind kind;
  };
  // The prefix is matched exactly, so "Shell:event|listen" counts as an ordinary application
  // command. The window matters as well as the name: "shell:event|listen" is served to "main" and
  // refused to "other". Names are not trimmed, so the one with a trailing space is refused.
  const std::vector<Case> cases = {
      {"session_status", "main", BuiltinRoute::Kind::App},
      {"no_such_command", "main", BuiltinRoute::Kind::App},  // the router answers not found
      {"Shell:event|listen", "main", BuiltinRoute::Kind::App},
      {"shell:event|listen", "main", BuiltinRoute::Kind::Serve},
      {"shell:window|title", "main", BuiltinRoute::Kind::Serve},
      {"shell:event|listen", "other", BuiltinRoute::Kind::Refused},
      {"shell:window|set_title", "main", BuiltinRoute::Kind::Refused},
      {"shell:window|set_size", "main", BuiltinRoute::Kind::Refused},
      {"shell:dialog|open", "main", BuiltinRoute::Kind::Refused},
      {"shell:event|listen ", "main", BuiltinRoute::Kind::Refused},
      {"shell:", "main", BuiltinRoute::Kind::Refused},
      {"shell:menu|create", "main", BuiltinRoute::Kind::Unsupported},
      {"shell:tray|set_icon", "main", BuiltinRoute::Kind::Unsupported},
  };
  for (const auto& c : cases) {
    const auto route = route_command(c.name, c.window, context().permissions, served);
    EXPECT_EQ(route.kind, c.kind) << c.name;
    // These two kinds must carry an error that contains the command, so that the caller can tell
    // which one was turned down.
    if (c.kind == BuiltinRoute::Kind::Refused || c.kind == BuiltinRoute::Kind::Unsupported) {
      EXPECT_NE(route.error.find(route.command), std::string::npos) << route.error;
    }
  }
}

TEST(Opener, AdmitsOnlyMailTelephoneAndWebAddresses) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"mailto:a@b.kr", true},        {"tel:+82-2-123", true},         {"http://x.kr/a?b", true},
      {"https://x.kr", true},         {"https://", true},              {"file:///etc/passwd", false},
      {"javascript:alert(1)", false}, {"ftp://x.kr", false},           {"https:x.kr", false},
      {"HTTPS://x.kr", false},        {" https://x.kr", false},        {"", false},
      {"kelmo://localhost/", false},  {"data:text/html,hi", false},
  };
  for (const auto& [address, admitted] : cases) EXPECT_EQ(context().opener_admits(address), admitted) << address;
}

TEST(Wildcard, StarMatchesAnyRunAndNothingElseIsSpecial) {
  // The pattern must cover the whole text, so "main" does not match "main2". A star may stand for
  // nothing, as "*" against the empty text shows, and in "a*c" against "abbbc" it takes "bbb".
  // Against "ab" no "c" is left for the end, so that fails. "?" is an ordinary character.
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"main", "main", true},  {"main", "main2", false}, {"main", "Main", false}, {"*", "", true},
      {"a*c", "abbbc", true},  {"a*c", "ab", false},     {"*.*", "a.b", true},    {"a?c", "abc", false},
      {"**x", "yyx", true},    {"", "", true},           {"", "a", false},
  };
  for (const auto& [pattern, text, matches] : cases)
    EXPECT_EQ(wildcard_match(pattern, text), matches) << pattern << " ~ " << text;
}

TEST(SemanticVersion, ParsesThreeNumbersOnly) {
  EXPECT_TRUE(parse_semantic_version("0.1.0"));
  EXPECT_EQ(parse_semantic_version("10.20.30")->minor, 20u);
  // Refused are too few or too many numbers, a leading zero, a sign, an empty part and surrounding
  // space.
  for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "a.b.c", "1.-1.0", "1..0", " 1.0.0"})
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
}

// Each failure must come back in the result; an exception would fail the test as well.
TEST(AppContext, ABrokenConfigurationIsAnError) {
  static const EmbeddedPageTable empty{};
  EXPECT_FALSE(build_app_context_from("not json", empty, {}));
  EXPECT_FALSE(build_app_context_from(R"({"identifier":"x","version":"0.1"})", empty, {}));
  EXPECT_FALSE(build_app_context_from(
      R"({"identifier":"x","version":"0.1.0","security":{"content_security_policy":["default-src 'self'"]}})", empty,
      {}));  // no window for the permissions
}

// A relative or empty XDG value counts as unset and falls through to the home folder, and an empty
// home counts as none. The working folder is used as it is, without the identifier appended.
TEST(DataFolder, FollowsXdgThenHomeThenTheWorkingFolder) {
  const std::string id = "kr.varno.kelmo.desktop";
  EXPECT_EQ(data_folder_for("/x/data", "/home/u", id), fs::path("/x/data/kr.varno.kelmo.desktop"));
  EXPECT_EQ(data_folder_for(std::nullopt, "/home/u", id), fs::path("/home/u/.local/share/kr.varno.kelmo.desktop"));
  EXPECT_EQ(data_folder_for("relative/data", "/home/u", id), fs::path("/home/u/.local/share/kr.varno.kelmo.desktop"));
  EXPECT_EQ(data_folder_for("", "/home/u", id), fs::path("/home/u/.local/share/kr.varno.kelmo.desktop"));
  EXPECT_EQ(data_folder_for(std::nullopt, std::nullopt, id), fs::path("."));
  EXPECT_EQ(data_folder_for(std::nullopt, "", id), fs::path("."));
}

TEST(PendingPick, TheWaitingTaskGetsExactlyTheFirstAnswer) {
  PendingPick pick;
  // The task may reach wait() before or after the answer is given; it must get the answer either
  // way.
  auto waiting = std::async(std::launch::async, [&] { return pick.wait(); });
  EXPECT_TRUE(pick.answer({FolderPickAnswer::Kind::Chosen, "/home/u/project"}));
  EXPECT_FALSE(pick.answer({FolderPickAnswer::Kind::Lost, {}}));  // the window closed afterwards
  const auto answer = waiting.get();
  EXPECT_EQ(answer.kind, FolderPickAnswer::Kind::Chosen);
  EXPECT_EQ(answer.path, "/home/u/project");
  // The answer is kept rather than used up, so a later wait() returns at once with the same one.
  EXPECT_EQ(pick.wait().kind, FolderPickAnswer::Kind::Chosen);
}

TEST(PageRevival, ReloadsTwiceAMinuteAndGivesUpAtTheThirdEnd) {
  using namespace std::chrono_literals;
  // The times are passed in, so the cases run without sleeping and any starting point will do.
  const PageRevival::Clock::time_point start{};
  struct Case {
    std::vector<std::chrono::seconds> ends;  // after start
    bool last_may_reload;
  };
  const std::vector<Case> cases{
      {{0s}, true},
      {{0s, 30s}, true},
      {{0s, 30s, 59s}, false},  // three within a minute
      {{0s, 30s, 60s}, true},   // the first has left the minute
      {{0s, 70s, 100s, 120s}, false},  // the first is long past, the last three lie within one minute
  };
  // A PageRevival remembers earlier ends, so each case needs a fresh one. The answers before the
  // last are overwritten and not checked. An end exactly 60 s old no longer counts: at 60 s the
  // ends at 30 and 60 remain, two, so a reload is allowed; at 59 s all three count and it is not.
  // In the last case 70, 100 and 120 span 50 s, which again makes three.
  for (const auto& c : cases) {
    PageRevival revival;
    bool last = false;
    for (const auto end : c.ends) last = revival.may_reload(start + end);
    EXPECT_EQ(last, c.last_may_reload) << "ends: " << c.ends.size() << ", last at " << c.ends.back().count() << " s";
  }
}
