/*
 * Checks how a typed path becomes the final path that decisions are made on, and how that path is
 * then compared with a root or matched against protected names. The POSIX tests use real folders
 * and links in a temporary directory. The Windows tests need no Windows disk, because
 * windows_paths::resolve_path takes its final-path lookup as an argument and ScriptedDisk answers
 * it from a map. Resolving finds the nearest part that exists, takes its final form and appends
 * the missing names; is_within and protected_reason then work on text alone, so they depend on
 * being given the resolved form.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "broker/path_rules.hpp"
#include "broker/path_rules_windows.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// Both grammars give this same text, so the POSIX and Windows tests share it.
const std::string kNotAbsolute = "전체 경로(예: C:\\Users\\...)만 받습니다.";

// Folds both outcomes into one string so that a table needs a single expected column. An error is
// a Korean sentence, which cannot be mistaken for an absolute path.
std::string resolved_or_error(const ResolvedPath& r) { return r ? *r : std::string(path_error_text(r.error())); }

// Expected paths are made by appending to root. This holds only while root itself contains no
// link, since resolve_path would follow one and answer with a different front part.
struct PosixPaths : ::testing::Test {
  TempDir dir;
  std::string root = dir.str();
  void SetUp() override {
    fs::create_directories(dir.path() / "proj" / "sub");
    fs::create_directories(dir.path() / "other" / "inner");
    std::ofstream(dir.path() / "proj" / "file.txt") << "x";
  }
};

}  // namespace

// Trimming covers the ideographic space U+3000 as well as ASCII blanks, and happens before the
// absolute check. "~" is not expanded, so "~/x" counts as relative.
TEST(PathErrors, TextsAndTrimming) {
  EXPECT_EQ(resolved_or_error(resolve_path(" \t\u3000 ")), "경로가 비어 있습니다.");
  for (const char* text : {"proj/x", "./x", "~/x", " rel "}) EXPECT_EQ(resolved_or_error(resolve_path(text)), kNotAbsolute) << text;
  EXPECT_EQ(resolve_path("/"), "/");
}

TEST_F(PosixPaths, ExistingAndMissingTails) {
  EXPECT_EQ(resolve_path("  " + root + "//proj/./sub/ \n"), root + "/proj/sub");
  // Only proj exists: the missing names are appended exactly as typed.
  EXPECT_EQ(resolve_path(root + "/proj/New/déeper"), root + "/proj/New/déeper");
  // An escape with ".." ends outside the folder, whether the file exists or not.
  const auto escaped = resolve_path(root + "/proj/../바깥.txt");
  // As typed, this path begins with the proj folder, so comparing the raw text would place it
  // inside. Only the resolved form shows that it left.
  EXPECT_EQ(escaped, root + "/바깥.txt");
  EXPECT_FALSE(is_within(*escaped, root + "/proj"));
  // ".." as the last name of a path that does not exist leaves nothing to append.
  EXPECT_EQ(resolve_path(root + "/missing/sub/..").error(), PathError::NotFound);
  // A NUL byte would make C calls open a shorter path than the one decided on.
  EXPECT_EQ(resolve_path(root + "/proj/.ssh" + std::string(1, '\0') + "x").error(), PathError::NotFound);
}

// The link "out" leads to other/inner, so "out/../x" goes up to other and ends as other/x;
// cancelling the names as text would have given proj/x. The Windows table below expects that
// textual cancelling for its own paths, so the two resolvers must not share this step.
TEST_F(PosixPaths, LinksAreFollowed) {
  fs::create_directory_symlink(dir.path() / "other" / "inner", dir.path() / "proj" / "out");
  // The target "gone" is never created, which is what makes this link dangle.
  fs::create_symlink(dir.path() / "gone", dir.path() / "proj" / "dangling");
  // A link inside the folder that points outside resolves outside.
  EXPECT_EQ(resolve_path(root + "/proj/out/f.txt"), root + "/other/inner/f.txt");
  // ".." after a link is taken from where the link leads, as the kernel opens it.
  EXPECT_EQ(resolve_path(root + "/proj/out/../x"), root + "/other/x");
  // A dangling link cannot be canonicalised: its parent is, and its name is appended.
  EXPECT_EQ(resolve_path(root + "/proj/dangling"), root + "/proj/dangling");
}

// A folder counts as inside itself and a final slash changes nothing, but "/ab" only shares
// letters with "/a". Case matters here, unlike in the Windows comparison.
TEST(PosixIsWithin, ComponentsCompareExactly) {
  const struct {
    const char* path;
    bool inside;
  } cases[] = {{"/a", true},   {"/a/b", true},  {"/a/b/c", true}, {"/ab", false},
               {"/", false},   {"/A/b", false}, {"/b/a", false},  {"/a/", true}};
  for (const auto& c : cases) EXPECT_EQ(is_within(c.path, "/a"), c.inside) << c.path;
  // The root "/" already ends in a separator, so a comparison that added another one before
  // matching would wrongly shut out "/x".
  EXPECT_TRUE(is_within("/x", "/"));
}

TEST(PosixComponents, LowerCased) {
  // Lowering goes beyond ASCII: "ÄB" becomes "äb". The root is a component of its own here, while
  // lower_names_below_root leaves it out.
  EXPECT_EQ(lower_components("/Home/ÄB/.SSH"), (std::vector<std::string>{"/", "home", "äb", ".ssh"}));
  EXPECT_EQ(lower_names_below_root("/"), std::vector<std::string>{});
  EXPECT_EQ(lower_names_below_root("/ETC"), std::vector<std::string>{"etc"});
}

// Protected folders match at any depth and cover everything below them, while file rules look at
// the last name only: "/p/.env/x" passes because .env is a folder there. Some names need the right
// surroundings: "chrome" counts under AppData but not at "/chrome/x", and "bin" counts directly
// under .local but not under .local/share. The reason quotes the lower-cased match, so
// "Server.PEM" is reported as ".pem".
TEST(ProtectedPaths, PosixTable) {
  const struct {
    const char* path;
    const char* reason;  // nullptr: none
  } cases[] = {
      {"/home/me/.SSH/config", "보호 목록에 있는 폴더입니다(.ssh). 승인 범위 안이어도 열지 않습니다."},
      {"/home/me/.ssh", "보호 목록에 있는 폴더입니다(.ssh). 승인 범위 안이어도 열지 않습니다."},
      {"/home/me/.password-store/a", "보호 목록에 있는 폴더입니다(.password-store). 승인 범위 안이어도 열지 않습니다."},
      {"/home/me/.config/google-chrome/Default/Cookies",
       "브라우저 프로필 폴더입니다(google-chrome). 쿠키·저장된 비밀번호가 있는 곳이라 열지 않습니다."},
      {"/home/me/.mozilla/firefox/x.default", "브라우저 프로필 폴더입니다(firefox). 쿠키·저장된 비밀번호가 있는 곳이라 열지 않습니다."},
      {"/home/me/AppData/Local/Google/Chrome/User Data",
       "브라우저 프로필 폴더입니다(chrome). 쿠키·저장된 비밀번호가 있는 곳이라 열지 않습니다."},
      {"/Library/edge", "브라우저 프로필 폴더입니다(edge). 쿠키·저장된 비밀번호가 있는 곳이라 열지 않습니다."},
      {"/chrome/x", nullptr},
      {"/p/.env.local", "환경변수 파일(.env)은 열지 않습니다. 여기에 키가 들어 있습니다."},
      {"/p/.ENVRC", "환경변수 파일(.env)은 열지 않습니다. 여기에 키가 들어 있습니다."},
      {"/p/.env", "환경변수 파일(.env)은 열지 않습니다. 여기에 키가 들어 있습니다."},
      {"/p/Server.PEM", "열쇠·인증서 파일입니다(.pem). 열지 않습니다."},
      {"/p/ID_RSA", "자격증명 파일 이름입니다(id_rsa). 열지 않습니다."},
      {"/p/.git-credentials", "자격증명 파일 이름입니다(.git-credentials). 열지 않습니다."},
      {"/p/id_rsa.pub", nullptr},
      {"/p/archive.tar", nullptr},
      {"/p/.git-credentials/notes.txt", nullptr},
      {"/p/.env/x", nullptr},
      {"/home/me/.bashrc", "시작할 때 실행되는 파일입니다(.bashrc). 열지 않습니다."},
      {"/home/me/.config/autostart/x.desktop", "시작할 때 실행되는 폴더입니다(autostart). 승인 범위 안이어도 열지 않습니다."},
      {"/home/me/.config/systemd/user/x.service", "시작할 때 실행되는 폴더입니다(systemd). 승인 범위 안이어도 열지 않습니다."},
      {"/home/me/.local/bin/ls", "시작할 때 실행되는 폴더입니다(bin). 승인 범위 안이어도 열지 않습니다."},
      {"/home/me/.local/share/bin/x", nullptr},
      {"/home/me/proj/bin/x", nullptr},
  };
  for (const auto& c : cases) {
    const auto reason = protected_reason(c.path);
    // Rows without a reason hold a null pointer, which cannot be compared as text, so they take
    // the other branch. There *reason is read only when the expectation fails, and then a reason
    // exists.
    if (c.reason)
      EXPECT_EQ(reason.value_or("(none)"), c.reason) << c.path;
    else
      EXPECT_FALSE(reason) << c.path << ": " << *reason;
  }
}

// ---- Windows grammar, against a scripted final-path lookup ----

namespace {

// What exists on the scripted disk: lower-cased lexical path -> final verbatim path.
struct ScriptedDisk {
  // Keys are lower-cased because Windows finds names in any case; values keep the stored case and
  // the verbatim marker, as a final path does. That is how a typed "users/ME" can come back as
  // "Users\me".
  std::map<std::string, std::string> entries;
  // Holds each path as it was passed in, in order and before lower-casing, so a test can check
  // what form the resolver asks about.
  std::vector<std::string> asked;
  // The returned callable keeps a pointer to this disk, so the disk must stay in place and outlive
  // it. An absent entry answers nullopt, which means the path does not exist and sends the
  // resolver on to the parent.
  Canonicaliser lookup() {
    return [this](std::string_view path) -> std::optional<std::string> {
      asked.emplace_back(path);
      std::string key(path);
      // The cast matters for Korean names: their bytes can be negative as char, and std::tolower
      // is undefined for such values.
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const auto it = entries.find(key);
      if (it == entries.end()) return std::nullopt;
      return it->second;
    };
  }
};

// What is left out counts as much as what is listed: there is no Z: drive, no "missing" and no
// "lnk", so those rows run into absent names. The entry "jl" stands for a link to another drive.
ScriptedDisk windows_disk() {
  ScriptedDisk disk;
  disk.entries = {
      {"c:\\", "\\\\?\\C:\\"},
      {"c:\\users", "\\\\?\\C:\\Users"},
      {"c:\\users\\me", "\\\\?\\C:\\Users\\me"},
      {"c:\\users\\me\\proj", "\\\\?\\C:\\Users\\me\\Proj"},
      {"c:\\proj", "\\\\?\\C:\\proj"},
      {"c:\\proj\\jl", "\\\\?\\D:\\elsewhere"},
      {"c:\\data\\con.txt", "\\\\?\\C:\\data\\con.txt"},
      {"c:\\data\\name.", "\\\\?\\C:\\data\\name."},
      {"\\\\server\\share\\dir", "\\\\?\\UNC\\server\\share\\dir"},
      {"\\\\?\\c:\\users\\me\\proj", "\\\\?\\C:\\Users\\me\\Proj"},
  };
  return disk;
}

}  // namespace

// For "C:\Users\me\proj\new\deeper" the nearest existing part is proj; its final form ends in
// "Proj", the two missing names are appended and the marker is dropped. "Z:\x\y" fails because not
// even the drive answers. "C:\missing\sub\.." would shorten to "C:\missing", which could resolve
// just as "C:\new" does, yet it is refused because the typed path ends in "..".
TEST(WindowsPaths, ResolveTable) {
  const struct {
    std::string text;
    std::string expected;  // the resolved text or the error text
  } cases[] = {
      {"   ", "경로가 비어 있습니다."},
      {"Users\\me", kNotAbsolute},
      {"\\Users\\me", kNotAbsolute},
      {"C:Users", kNotAbsolute},
      {"C:", kNotAbsolute},
      {"  c:/users/ME/Proj  ", "C:\\Users\\me\\Proj"},
      {"C:\\Users\\me\\proj\\new\\deeper", "C:\\Users\\me\\Proj\\new\\deeper"},
      {"C:\\Users\\me\\Proj\\..\\바깥.txt", "C:\\Users\\me\\바깥.txt"},
      {"C:\\missing\\sub\\..", "존재하지 않는 경로입니다."},
      {"Z:\\x\\y", "존재하지 않는 경로입니다."},
      {"C:\\proj\\lnk", "C:\\proj\\lnk"},
      // A link name followed by ".." cancels out lexically, before the link is followed.
      {"C:\\proj\\jl\\..\\x", "C:\\proj\\x"},
      {"C:\\proj\\jl\\x", "D:\\elsewhere\\x"},
      {"C:\\", "C:\\"},
      {"C:\\new", "C:\\new"},
      {"//server/share/dir", "\\\\?\\UNC\\server\\share\\dir"},
      {"C:\\data\\con.txt", "\\\\?\\C:\\data\\con.txt"},
      {"C:\\data\\name.", "\\\\?\\C:\\data\\name."},
      {"\\\\?\\C:\\Users\\me\\proj", "C:\\Users\\me\\Proj"},
      // In a verbatim path "/" is part of a name and ".." is literal.
      {"\\\\?\\C:\\Users\\me\\proj\\a/b", "C:\\Users\\me\\Proj\\a/b"},
  };
  for (const auto& c : cases) {
    auto disk = windows_disk();
    EXPECT_EQ(resolved_or_error(windows_paths::resolve_path(c.text, disk.lookup())), c.expected) << c.text;
  }
}

// The separators are unified, "." and the doubled slash disappear, and "x" cancels against "..",
// all before the first question. So "x" need not exist on the disk.
TEST(WindowsPaths, LookupSeesTheLexicalForm) {
  auto disk = windows_disk();
  (void)windows_paths::resolve_path("C:/Users/./x/../me//Proj", disk.lookup());
  // Calling front on an empty vector is undefined, so the test stops here if nothing was asked.
  ASSERT_FALSE(disk.asked.empty());
  EXPECT_EQ(disk.asked.front(), "C:\\Users\\me\\Proj");
}

// The marker may go only when the plain text would still name the same file. Device names such as
// "con.txt", names ending in a dot or space, and names holding ":" or "/" change meaning without
// it, so they keep it. The limit is 260 UTF-16 units with the marker counted: 7 plus 253 is
// dropped, 7 plus 254 is kept.
TEST(WindowsPaths, VerbatimMarkerRule) {
  const std::string long_name(250, 'a');  // 7 units of \\?\C:\, 250, 1 separator, 2: 260 units
  const struct {
    std::string final_path;
    bool dropped;
  } cases[] = {
      {"\\\\?\\C:\\a\\b", true},
      {"\\\\?\\C:\\", true},
      {"\\\\?\\UNC\\server\\share\\x", false},
      {"\\\\?\\Volume{1}\\x", false},
      {"\\\\?\\C:\\con.txt", false},
      {"\\\\?\\C:\\Con .txt", false},
      {"\\\\?\\C:\\COM1", false},
      {"\\\\?\\C:\\lpt9.log", false},
      {"\\\\?\\C:\\com10", true},
      {"\\\\?\\C:\\con.txt.bak", true},
      {"\\\\?\\C:\\.con", true},
      {"\\\\?\\C:\\name.", false},
      {"\\\\?\\C:\\name ", false},
      {"\\\\?\\C:\\a:b", false},
      {"\\\\?\\C:\\a/b", false},
      {"\\\\?\\C:\\a\x01", false},
      {"\\\\?\\C:\\a\\", false},
      {"\\\\?\\C:\\" + long_name + "\\bb", true},
      {"\\\\?\\C:\\" + long_name + "\\bbb", false},
      {"\\\\?\\C:\\" + std::string(253, 'x'), true},
      // Korean counts one UTF-16 unit per syllable, not three bytes.
      {"\\\\?\\C:\\" + [] { std::string s; for (int i = 0; i < 253; ++i) s += "가"; return s; }(), true},
      {"\\\\?\\C:\\" + std::string(254, 'x'), false},
      {"\\\\?\\C:\\bad\xED\xA0\x80", false},
  };
  for (const auto& c : cases) {
    // The marker is four characters long; in a row that keeps it the text must come back
    // untouched.
    const std::string expected = c.dropped ? c.final_path.substr(4) : c.final_path;
    EXPECT_EQ(windows_paths::simplify_verbatim(c.final_path), expected) << c.final_path;
  }
  // An unpaired surrogate becomes one U+FFFD in the text form.
  EXPECT_EQ(windows_paths::text_form("C:\\a\xED\xA0\x80z\xFF"), "C:\\a\uFFFDz\uFFFD");
}

// "Ä" and "ä" stay different, so an unfolded letter leads to a refusal and not to wider access. A
// path with the marker and a root without it never match, even for the same folder, so both sides
// must come in the same form.
TEST(WindowsPaths, IsWithinFoldsAsciiOnly) {
  const struct {
    const char* path;
    const char* root;
    bool inside;
  } cases[] = {
      {"C:\\a", "C:\\a", true},          {"c:\\A\\b", "C:\\a", true},      {"C:\\a\\b\\c", "C:\\a", true},
      {"C:\\ab", "C:\\a", false},        {"C:\\", "C:\\a", false},         {"D:\\a\\b", "C:\\a", false},
      {"C:\\ä\\x", "C:\\Ä", false},      {"\\\\?\\C:\\a\\b", "C:\\a", false}, {"C:\\a\\b", "\\\\?\\C:\\a", false},
      {"\\\\srv\\sh\\x", "\\\\SRV\\sh", true},
      {"\\\\?\\unc\\srv\\sh\\x", "\\\\?\\UNC\\SRV\\sh", true},  // "UNC" in any case
  };
  for (const auto& c : cases) EXPECT_EQ(windows_paths::is_within(c.path, c.root), c.inside) << c.path << " in " << c.root;
}

// "\\?\" with a "/" in it is a device path like "\\.\": its lexical form is written
// "\\.\", so that it does not read back as a verbatim path with its names regrouped.
TEST(WindowsPaths, DevicePathsKeepTheirGrouping) {
  // In the second row "UNC", "srv" and "sh" are ordinary names, so ".." removes "sh". Read as a
  // verbatim share, server and share would belong together as the root.
  const struct {
    const char* typed;
    const char* lexical;
  } cases[] = {
      {"//?/C:/x/../y", "\\\\.\\C:\\y"},
      {"\\\\?/UNC/srv/sh/../x", "\\\\.\\UNC\\srv\\x"},
      {"//./COM1/./x", "\\\\.\\COM1\\x"},
  };
  for (const auto& c : cases) {
    const std::string once = windows_paths::lexical_normalise(c.typed);
    EXPECT_EQ(once, c.lexical) << c.typed;
    // A second pass must change nothing. If the first had written the verbatim marker, this pass
    // would read the text by other rules.
    EXPECT_EQ(windows_paths::lexical_normalise(once), once) << c.typed;
  }
}

// The drive and the separator after it are two components, and "/" splits names just as "\" does.
// For a network path, server and share both belong to the root, so no name is left below it.
TEST(WindowsPaths, ComponentsAndProtectedNames) {
  EXPECT_EQ(windows_paths::lower_components("C:\\Users\\Me/.SSH"),
            (std::vector<std::string>{"c:", "\\", "users", "me", ".ssh"}));
  EXPECT_EQ(windows_paths::lower_names_below_root("\\\\server\\share"), std::vector<std::string>{});
  EXPECT_EQ(windows_paths::lower_names_below_root("C:\\Program Files (x86)"),
            std::vector<std::string>{"program files (x86)"});
  EXPECT_EQ(windows_paths::protected_reason("C:\\Users\\me\\AppData\\Local\\Google\\Chrome\\User Data").value_or(""),
            "브라우저 프로필 폴더입니다(chrome). 쿠키·저장된 비밀번호가 있는 곳이라 열지 않습니다.");
  // As on POSIX, a browser name counts only below a known profile place, which this path lacks.
  EXPECT_FALSE(windows_paths::protected_reason("D:\\chrome\\x"));
  // Linux profile places are not markers in the Windows tables.
  EXPECT_FALSE(windows_paths::protected_reason("C:\\.config\\google-chrome"));
  EXPECT_EQ(windows_paths::protected_reason("C:\\Users\\me\\.SSH\\config").value_or(""),
            "보호 목록에 있는 폴더입니다(.ssh). 승인 범위 안이어도 열지 않습니다.");
  EXPECT_EQ(windows_paths::protected_reason(
                "C:\\Users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\run.lnk")
                .value_or(""),
            "시작할 때 실행되는 폴더입니다(startup). 승인 범위 안이어도 열지 않습니다.");
  EXPECT_EQ(windows_paths::protected_reason("C:\\Users\\me\\Documents\\PowerShell\\Microsoft.PowerShell_profile.ps1")
                .value_or(""),
            "시작할 때 실행되는 파일입니다(microsoft.powershell_profile.ps1). 열지 않습니다.");
  // Linux start-up files are not in the Windows tables.
  EXPECT_FALSE(windows_paths::protected_reason("C:\\Users\\me\\.bashrc"));
}

// Windows opens ".npmrc" for ".npmrc." and for its data stream ".npmrc::$DATA": the checks see that name.
TEST(WindowsPaths, ProtectedNamesAsWindowsCreatesThem) {
  // For ".npmrc. ::$DATA" everything from the first colon goes, then the trailing space and dot,
  // leaving ".npmrc". The same cut clears "a.txt:x.pem", since the file is a.txt and ".pem"
  // belongs to its stream. "..." is reduced to nothing and matches no rule. Folder names are cut
  // in the same way, so ".ssh." still protects what lies below it, whereas ".npmrc." used as a
  // folder does not trigger the file rule.
  const struct {
    const char* path;
    const char* reason;  // nullptr: none
  } cases[] = {
      {"C:\\Users\\me\\.npmrc.", "자격증명 파일 이름입니다(.npmrc). 열지 않습니다."},
      {"C:\\Users\\me\\.npmrc::$DATA", "자격증명 파일 이름입니다(.npmrc). 열지 않습니다."},
      {"C:\\Users\\me\\.npmrc:$DATA", "자격증명 파일 이름입니다(.npmrc). 열지 않습니다."},
      {"C:\\Users\\me\\.npmrc:x:$DATA", "자격증명 파일 이름입니다(.npmrc). 열지 않습니다."},
      {"C:\\Users\\me\\.NPMRC::$data", "자격증명 파일 이름입니다(.npmrc). 열지 않습니다."},
      {"C:\\Users\\me\\.npmrc:notes", "자격증명 파일 이름입니다(.npmrc). 열지 않습니다."},
      {"C:\\Users\\me\\.npmrc. ::$DATA", "자격증명 파일 이름입니다(.npmrc). 열지 않습니다."},
      {"C:\\p\\server.pem.", "열쇠·인증서 파일입니다(.pem). 열지 않습니다."},
      {"C:\\p\\server.pem . .", "열쇠·인증서 파일입니다(.pem). 열지 않습니다."},
      {"C:\\Users\\me\\.ssh.\\authorized_keys", "보호 목록에 있는 폴더입니다(.ssh). 승인 범위 안이어도 열지 않습니다."},
      {"C:\\Users\\me\\.ssh \\x", "보호 목록에 있는 폴더입니다(.ssh). 승인 범위 안이어도 열지 않습니다."},
      {"C:\\Users\\me\\.ssh:s:$DATA", "보호 목록에 있는 폴더입니다(.ssh). 승인 범위 안이어도 열지 않습니다."},
      {"C:\\Users\\me\\AppData.\\Local\\Chrome \\x",
       "브라우저 프로필 폴더입니다(chrome). 쿠키·저장된 비밀번호가 있는 곳이라 열지 않습니다."},
      {"C:\\p\\.env.", "환경변수 파일(.env)은 열지 않습니다. 여기에 키가 들어 있습니다."},
      {"\\\\?\\C:\\p\\id_rsa.", "자격증명 파일 이름입니다(id_rsa). 열지 않습니다."},
      {"C:\\Users\\me\\Documents\\PowerShell\\profile.ps1::$DATA", "시작할 때 실행되는 파일입니다(profile.ps1). 열지 않습니다."},
      {"C:\\ProgramData\\Start Menu \\Programs\\StartUp.\\x.lnk",
       "시작할 때 실행되는 폴더입니다(startup). 승인 범위 안이어도 열지 않습니다."},
      {"C:\\p\\notes.txt.", nullptr},
      {"C:\\p\\a.pem.txt", nullptr},
      {"C:\\p\\a.txt:x.pem", nullptr},
      {"C:\\p\\.npmrc.\\x", nullptr},
      {"C:\\p\\...", nullptr},
  };
  for (const auto& c : cases) {
    const auto reason = windows_paths::protected_reason(c.path);
    if (c.reason)
      EXPECT_EQ(reason.value_or("(none)"), c.reason) << c.path;
    else
      EXPECT_FALSE(reason) << c.path << ": " << *reason;
  }
}
