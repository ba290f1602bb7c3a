// Every entry of the protected tables, through both grammars. The lists are written out here on purpose:
// a misspelt or dropped entry in the code's tables must fail, not be read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "broker/path_rules.hpp"
#include "broker/path_rules_windows.hpp"
#include "broker/protected_paths.hpp"

namespace {

using Names = std::vector<std::string_view>;

// Both grammars share this list. Entries are lower case because the expected texts quote the
// table's spelling, while the tests also feed upper-case paths. The lists are initialised from top
// to bottom, so they must stay above the two Grammar objects, which copy them.
const Names kProtectedDirs{".ssh",   ".aws",    ".gpg",       ".kube",   ".gnupg",     ".azure",
                           ".codex", ".vault",  ".docker",    ".claude", ".openai",    "keychains",
                           ".anthropic", ".1password", ".password-store", ".claude-overedge"};
// The POSIX grammar is expected to hold these too: kPosix joins this list with the one below, so
// an entry added here is expected on both sides.
const Names kWindowsBrowserDirs{"edge", "chrome", "firefox", "mozilla", "chromium", "bravesoftware", "opera software"};
// These double as negative cases: under Windows rules each of them after a marker must give no
// reason.
const Names kPosixOnlyBrowserDirs{"google-chrome", "microsoft-edge", "opera"};
const Names kWindowsMarkers{"appdata", "library"};
// Markers on POSIX in addition to the Windows pair. Under the Windows grammar a browser folder
// below one of these must stay open.
const Names kPosixOnlyMarkers{".config", ".mozilla"};
const Names kCredentialFiles{".netrc",    "_netrc",     ".npmrc",     ".pypirc",      ".pgpass",
                             ".my.cnf",   "id_rsa",     "id_dsa",     "id_ecdsa",     ".htpasswd",
                             "auth.json", ".dockercfg", "id_ed25519", "secrets.json", "credentials.json",
                             ".git-credentials", ".credentials.json", "serviceaccount.json"};
// Written without the dot, which key_text puts back in front of the extension.
const Names kKeyExtensions{"pem", "key", "pfx", "p12", "ppk", "jks", "kdbx", "keystore"};
// "head" has no dot and is lower case because matching ignores case and the reason quotes the
// entry: a path ending in HEAD is reported as (head).
const Names kPosixStartupFiles{
    ".bashrc",        ".bash_profile",  ".bash_login",  ".bash_logout",     ".bash_aliases", ".bash_completion",
    ".profile",       ".inputrc",       ".zshrc",       ".zprofile",        ".zshenv",       ".zlogin",
    ".zlogout",       ".zshrc.zwc",     ".zprofile.zwc", ".zshenv.zwc",     ".zlogin.zwc",   ".zlogout.zwc",
    ".zcompdump",     ".zcompdump.zwc", ".kshrc",       ".mkshrc",          ".cshrc",        ".tcshrc",
    ".login",         ".logout",        ".cshdirs",     ".pam_environment", ".xprofile",     ".xsession",
    ".xsessionrc",    ".xinitrc",       ".xserverrc",   ".xinputrc",        ".tmux.conf",    ".gitconfig",
    ".mailcap",       "head"};
const Names kWindowsStartupFiles{"profile.ps1", "microsoft.powershell_profile.ps1"};

// marker ("a/b": two names in a row, "": none), name, only as the very next name
using Folder = std::tuple<std::string_view, std::string_view, bool>;
using Folders = std::vector<Folder>;
// With false the name may lie at any depth below the marker, so
// .local/lib/python3.11/site-packages counts. With true it must follow at once: .local/bin counts,
// .local/x/bin does not.
const Folders kPosixStartupFolders{
    {"", ".git", false},
    {".config", "autostart", false},          {".config", "systemd", false},       {".config", "environment.d", false},
    {".config", "tmux", false},               {".config", "git", false},           {".config", "fish", false},
    {".local/share", "applications", false},  {".local/share", "systemd", false},  {".local/share", "dbus-1", false},
    {".local/share", "bash-completion", false}, {".local/share", "fish", false},
    {".local", "site-packages", false},       {".local", "bin", true}};
const Folders kWindowsStartupFolders{{"start menu", "startup", false}};
// Unlike the folders above, these names count only as the last name of a path. The flag is false
// in each, and the test that walks this list depends on that.
const Folders kPosixStartupFilesBelow{
    {".config", "mimeapps.list", false}, {".local", "mimeapps.list", false}, {".config", "user-dirs.dirs", false}};

// The first list is taken by value, so appending changes a copy and the shared constant passed in
// stays as it was.
Names joined(Names a, const Names& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}


// The expected texts are spelled out here in full, so a change of wording in the rules fails the
// tests. The callers pass the table's spelling of the name, even when the path tested was in upper
// case.
std::string folder_text(std::string_view name) {
  return fmt::format("보호 목록에 있는 폴더입니다({}). 승인 범위 안이어도 열지 않습니다.", name);
}
std::string browser_text(std::string_view name) {
  return fmt::format("브라우저 프로필 폴더입니다({}). 쿠키·저장된 비밀번호가 있는 곳이라 열지 않습니다.", name);
}
std::string credential_text(std::string_view name) { return fmt::format("자격증명 파일 이름입니다({}). 열지 않습니다.", name); }
std::string key_text(std::string_view extension) {
  return fmt::format("열쇠·인증서 파일입니다(.{}). 열지 않습니다.", extension);
}
std::string startup_file_text(std::string_view name) {
  return fmt::format("시작할 때 실행되는 파일입니다({}). 열지 않습니다.", name);
}
std::string startup_folder_text(std::string_view name) {
  return fmt::format("시작할 때 실행되는 폴더입니다({}). 승인 범위 안이어도 열지 않습니다.", name);
}
// The one text without a name in it: .env, .envrc and .ENV.Production all have to give exactly
// this sentence.
const std::string kEnvText = "환경변수 파일(.env)은 열지 않습니다. 여기에 키가 들어 있습니다.";
// Stands in for an empty optional, so a missing reason can be compared and printed as a plain
// string. It must never equal a real reason text.
const std::string kNone = "(none)";

// Changes only a to z, whatever the locale; dots, digits and hyphens stay. For example,
// ".1password" becomes ".1PASSWORD".
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Names below a project folder, built up in a test.
using Path = std::vector<std::string>;

// Takes the first path by value, so a prefix such as `before` can be reused for many cases. A
// braced list picks this overload, because C++ prefers an initializer_list parameter; a Path
// variable picks the next one.
Path with(Path a, std::initializer_list<std::string_view> more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}
Path with(Path a, const Path& more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}
Path upper(Path names) {
  for (auto& name : names) name = ascii_upper(name);
  return names;
}

// A marker's names: none, one, or two in a row written "a/b".
Path marker_names(std::string_view marker) {
  // An empty path means "no marker", and the start-up folder test branches on exactly that.
  if (marker.empty()) return {};
  // Only the first slash splits. ".local/share" has it at index 6, giving ".local" and "share"; a
  // marker of three names would wrongly keep its last two together, so the lists here stop at two.
  const std::size_t slash = marker.find('/');
  if (slash == std::string_view::npos) return {std::string(marker)};
  return {std::string(marker.substr(0, slash)), std::string(marker.substr(slash + 1))};
}

// One grammar: how a path under a project folder is written and which tables it uses.
struct Grammar {
  const char* name;
  // An absolute folder whose own names must match no rule, since every "(none)" expectation is
  // checked on a path that starts with it.
  const char* base;
  char separator;
  // The function under test. An empty optional means that no rule matched, otherwise it holds the
  // text for the user.
  std::optional<std::string> (*reason)(std::string_view);
  Names browser_dirs;
  Names markers;
  // These two lists feed the checks that expect no reason, so an entry that leaks from one
  // grammar's tables into the other's is caught by behaviour as well as by the table comparison.
  Names not_browser_dirs;  // browser names of the other grammar only
  Names not_markers;
  Names startup_files;
  Names not_startup_files;  // start-up names of the other grammar
  Folders startup_folders;
  // Files that count only below a marker, as opposed to startup_files, which need none.
  Folders startup_files_below;

  // Puts the separator in front of each name, so the base must not end in one: {".ssh", "config"}
  // on POSIX becomes /home/me/proj/.ssh/config. An empty list gives the base alone.
  std::string path(std::initializer_list<std::string_view> names) const {
    std::string out = base;
    for (const auto name : names) (out += separator) += name;
    return out;
  }
  std::string path(const Path& names) const {
    std::string out = base;
    for (const auto& name : names) (out += separator) += name;
    return out;
  }
  // Builds the path in this grammar's own notation before asking, which lets one test body run the
  // same list of names through both rule sets.
  std::string reason_of(std::initializer_list<std::string_view> names) const {
    return reason(path(names)).value_or(kNone);
  }
  std::string reason_of(const Path& names) const { return reason(path(names)).value_or(kNone); }
};

// Designated initialisers have to follow the order of the fields. The two "not" lists for browsers
// and markers are empty because POSIX is expected to accept everything Windows does there, so
// their loops run zero times; the start-up files have no overlap, so that list is filled.
const Grammar kPosix{.name = "posix",
                     .base = "/home/me/proj",
                     .separator = '/',
                     .reason = &protected_reason,
                     .browser_dirs = joined(kWindowsBrowserDirs, kPosixOnlyBrowserDirs),
                     .markers = joined(kWindowsMarkers, kPosixOnlyMarkers),
                     .not_browser_dirs = {},
                     .not_markers = {},
                     .startup_files = kPosixStartupFiles,
                     .not_startup_files = kWindowsStartupFiles,
                     .startup_folders = kPosixStartupFolders,
                     .startup_files_below = kPosixStartupFilesBelow};
// The other rule set, reached through the function in windows_paths. Its empty startup_files_below
// is itself an expectation: the Windows table must have no such entries.
const Grammar kWindows{.name = "windows",
                       .base = "C:\\Users\\me\\proj",
                       .separator = '\\',
                       .reason = &windows_paths::protected_reason,
                       .browser_dirs = kWindowsBrowserDirs,
                       .markers = kWindowsMarkers,
                       .not_browser_dirs = kPosixOnlyBrowserDirs,
                       .not_markers = kPosixOnlyMarkers,
                       .startup_files = kWindowsStartupFiles,
                       .not_startup_files = kPosixStartupFiles,
                       .startup_folders = kWindowsStartupFolders,
                       .startup_files_below = {}};
// The tests loop over this array and print g->name, since a failing line alone would not tell
// which grammar broke.
const Grammar* const kGrammars[] = {&kPosix, &kWindows};

}  // namespace

// Compares the tables themselves, while the tests below compare behaviour. The matcher ignores
// order but wants the same entries the same number of times, so a missing, extra or doubled entry
// fails. A new table entry therefore has to be added to the lists above as well.
TEST(ProtectedTables, HoldExactlyTheListedEntries) {
  using ::testing::UnorderedElementsAreArray;
  const auto expect_tables = [](const ProtectedTables& tables, const Grammar& grammar) {
    SCOPED_TRACE(grammar.name);
    EXPECT_THAT(tables.protected_dirs, UnorderedElementsAreArray(kProtectedDirs));
    EXPECT_THAT(tables.browser_dirs, UnorderedElementsAreArray(grammar.browser_dirs));
    EXPECT_THAT(tables.browser_area_markers, UnorderedElementsAreArray(grammar.markers));
    EXPECT_THAT(tables.credential_files, UnorderedElementsAreArray(kCredentialFiles));
    EXPECT_THAT(tables.key_extensions, UnorderedElementsAreArray(kKeyExtensions));
    EXPECT_THAT(tables.startup_files, UnorderedElementsAreArray(grammar.startup_files));
    // Turns each StartupName into a tuple, which already has the equality the matcher needs. All
    // three parts count, so a flipped right_after fails even if the names agree.
    const auto listed = [](std::span<const StartupName> names) {
      Folders out;
      for (const StartupName& n : names) out.emplace_back(n.marker, n.name, n.right_after);
      return out;
    };
    EXPECT_THAT(listed(tables.startup_folders), UnorderedElementsAreArray(grammar.startup_folders));
    EXPECT_THAT(listed(tables.startup_files_below), UnorderedElementsAreArray(grammar.startup_files_below));
  };
  expect_tables(posix_protected_tables(), kPosix);
  expect_tables(windows_protected_tables(), kWindows);
}

TEST(ProtectedTables, EveryFolderAnywhereInThePath) {
  for (const Grammar* g : kGrammars) {
    // Each folder is tried as the last name, with one name below it and with two, because the rule
    // must cover the folder itself and whatever it contains.
    for (const auto dir : kProtectedDirs) {
      const std::string expected = folder_text(dir);
      EXPECT_EQ(g->reason_of({dir}), expected) << g->name;
      EXPECT_EQ(g->reason_of({dir, "config"}), expected) << g->name;
      // The path says .SSH but the expected text still says .ssh: the comparison ignores case and
      // the reason quotes the table.
      EXPECT_EQ(g->reason_of({ascii_upper(dir), "a", "b.txt"}), expected) << g->name;
      // Checked before the browser rule, so a protected folder keeps its own text inside a browser area.
      EXPECT_EQ(g->reason_of({g->markers.front(), dir}), expected) << g->name;
    }
  }
}

TEST(ProtectedTables, EveryBrowserFolderOnlyAfterAMarker) {
  for (const Grammar* g : kGrammars) {
    // Every browser is paired with every marker, so the result may not depend on which marker
    // opened the area.
    for (const auto browser : g->browser_dirs) {
      const std::string expected = browser_text(browser);
      for (const auto marker : g->markers) {
        EXPECT_EQ(g->reason_of({marker, browser, "Cookies"}), expected) << g->name << " " << marker;
        // A name may stand between marker and browser: APPDATA, Local, CHROME has to be reported
        // as chrome.
        EXPECT_EQ(g->reason_of({ascii_upper(marker), "Local", ascii_upper(browser)}), expected) << g->name;
      }
      EXPECT_EQ(g->reason_of({browser, "Cookies"}), kNone) << g->name;
      // The area starts at the marker, not before it.
      EXPECT_EQ(g->reason_of({browser, g->markers.front(), "x"}), kNone) << g->name;
    }
    // Names are compared whole. On Windows, appdata\google-chrome\x stays open although "chrome"
    // is listed, and "opera" is not taken for "opera software".
    for (const auto browser : g->not_browser_dirs)
      EXPECT_EQ(g->reason_of({g->markers.front(), browser, "x"}), kNone) << g->name << " " << browser;
    for (const auto marker : g->not_markers)
      EXPECT_EQ(g->reason_of({marker, "firefox", "x"}), kNone) << g->name << " " << marker;
  }
}

// The marker is .mozilla with a dot and the browser folder is mozilla without one. Neither is
// enough alone: the marker needs a listed browser after it, and the browser name needs a marker
// before it.
TEST(ProtectedTables, MozillaFolderIsBothMarkerAndBrowserOnPosix) {
  EXPECT_EQ(kPosix.reason_of({".mozilla", "firefox", "x.default"}), browser_text("firefox"));
  EXPECT_EQ(kPosix.reason_of({".mozilla", "mozilla"}), browser_text("mozilla"));
  EXPECT_EQ(kPosix.reason_of({".mozilla", "extensions"}), kNone);
  EXPECT_EQ(kPosix.reason_of({"mozilla", "firefox"}), kNone);
  // The browser name is known to Windows too; what is absent there is the .mozilla marker.
  EXPECT_EQ(kWindows.reason_of({".mozilla", "firefox"}), kNone);
}

TEST(ProtectedTables, EveryCredentialFileAsTheLastName) {
  for (const Grammar* g : kGrammars) {
    // Only the last name is judged by this rule. The same name used as a folder, as in
    // .npmrc/notes, must stay open.
    for (const auto file : kCredentialFiles) {
      EXPECT_EQ(g->reason_of({file}), credential_text(file)) << g->name;
      EXPECT_EQ(g->reason_of({"sub", ascii_upper(file)}), credential_text(file)) << g->name;
      EXPECT_EQ(g->reason_of({file, "notes"}), kNone) << g->name;
    }
  }
}

TEST(ProtectedTables, EveryStartupFileAsTheLastName) {
  for (const Grammar* g : kGrammars) {
    // The same three checks as for credential files, but the list differs per grammar.
    for (const auto file : g->startup_files) {
      EXPECT_EQ(g->reason_of({file}), startup_file_text(file)) << g->name;
      EXPECT_EQ(g->reason_of({"sub", ascii_upper(file)}), startup_file_text(file)) << g->name;
      EXPECT_EQ(g->reason_of({file, "notes"}), kNone) << g->name;
    }
    // The names of the other grammar must pass: .bashrc is open under Windows rules and
    // profile.ps1 under POSIX rules.
    for (const auto file : g->not_startup_files) EXPECT_EQ(g->reason_of({file}), kNone) << g->name << " " << file;
  }
}

// For each entry the cases first go through what must match, then through what must not: no
// marker, the marker after the folder, and the marker alone.
TEST(ProtectedTables, EveryStartupFolderAfterItsMarker) {
  for (const Grammar* g : kGrammars) {
    for (const auto& [marker, folder, right_after] : g->startup_folders) {
      SCOPED_TRACE(fmt::format("{} {}/{}", g->name, marker, folder));
      const std::string expected = startup_folder_text(folder);
      const Path before = marker_names(marker);
      EXPECT_EQ(g->reason_of(with(before, {folder})), expected);
      // Marker and folder both in upper case and a file below: .CONFIG/SYSTEMD/x.desktop still has
      // to be reported as systemd.
      EXPECT_EQ(g->reason_of(with(upper(before), {ascii_upper(folder), "x.desktop"})), expected);
      // One name between marker and folder shows the flag at work: .config/x/tmux/y is reported,
      // .local/x/bin/y is not. For .git, which has no marker, the x is just a parent folder.
      EXPECT_EQ(g->reason_of(with(before, {"x", folder, "y"})), right_after ? kNone : expected);
      // The checks after this block expect no reason when the marker is absent. That would be
      // wrong for an entry that needs none, hence the continue.
      if (before.empty()) {
        // No marker: the name counts at any depth, as the last name too.
        EXPECT_EQ(g->reason_of({"a", "b", folder}), expected);
        continue;
      }
      EXPECT_EQ(g->reason_of({folder, "x"}), kNone);
      // The marker has to come first: systemd/.config/x holds both names in the wrong order and
      // stays open.
      EXPECT_EQ(g->reason_of(with(with({std::string(folder)}, before), {"x"})), kNone);
      EXPECT_EQ(g->reason_of(with(before, {"x"})), kNone);
      // For .local/share and fish the open paths are .local/x/share/fish, share/fish and
      // share/.local/fish.
      if (before.size() == 2) {
        // The marker's two names count only next to each other and in their order.
        EXPECT_EQ(g->reason_of({before[0], "x", before[1], folder}), kNone);
        EXPECT_EQ(g->reason_of({before[1], folder}), kNone);
        EXPECT_EQ(g->reason_of({before[1], before[0], folder}), kNone);
      }
    }
  }
}

TEST(ProtectedTables, EveryStartupFileBelowItsMarker) {
  // Runs over the POSIX list only, as the Windows list is empty; Windows appears once at the end
  // to show that the same path stays open there.
  for (const auto& [marker, file, right_after] : kPosixStartupFilesBelow) {
    SCOPED_TRACE(fmt::format("{}/{}", marker, file));
    // The cases below put names between marker and file, which can match only if the flag is
    // false. ASSERT ends the test here instead of letting them fail for a misleading reason.
    ASSERT_FALSE(right_after);
    const Path before = marker_names(marker);
    EXPECT_EQ(kPosix.reason_of(with(before, {file})), startup_file_text(file));
    EXPECT_EQ(kPosix.reason_of(with(upper(before), {"x", "y", ascii_upper(file)})), startup_file_text(file));
    // A desktop's own variant of the name.
    const std::string variant = fmt::format("x-cinnamon-{}", file);
    // Here the reason quotes the name that was found, not the table entry:
    // x-cinnamon-mimeapps.list appears whole.
    EXPECT_EQ(kPosix.reason_of(with(before, {variant})), startup_file_text(variant));
    // The variant rule needs a hyphen right before the entry and nothing after it. So
    // gnomemimeapps.list, mimeapps.list.bak and -mimeapps.listx all stay open.
    for (const std::string& near : {fmt::format("gnome{}", file), fmt::format("{}.bak", file), fmt::format("-{}x", file)})
      EXPECT_EQ(kPosix.reason_of(with(before, {near})), kNone) << near;
    // The last four cases break one condition each: no marker, the marker after the name, the name
    // used as a folder, and the other grammar.
    EXPECT_EQ(kPosix.reason_of({file}), kNone);
    EXPECT_EQ(kPosix.reason_of(with({std::string(file)}, before)), kNone);
    EXPECT_EQ(kPosix.reason_of(with(before, {file, "y"})), kNone);
    EXPECT_EQ(kWindows.reason_of(with(before, {file})), kNone);
  }
}

// Where each reader looks on a Debian system, written out as whole paths, with neighbours
// that stay open.
TEST(ProtectedTables, StartupPathsOfTheShellsGitPythonAndTheSession) {
  // Each reason is a full literal and not built by the helpers above, so a mistake in a helper
  // cannot hide here. The cases also fix which rule wins: .Git/HEAD matches both the .git folder
  // and the file name head, and the folder text is expected. The flatpak path matches because
  // applications may lie at any depth below .local/share, while .local/applications lacks the
  // second marker name.
  const struct {
    const char* path;
    const char* reason;  // nullptr: none
  } cases[] = {
      {"/home/me/.bash_aliases", "시작할 때 실행되는 파일입니다(.bash_aliases). 열지 않습니다."},
      {"/home/me/.bash_completion", "시작할 때 실행되는 파일입니다(.bash_completion). 열지 않습니다."},
      {"/home/me/.local/share/bash-completion/completions/git",
       "시작할 때 실행되는 폴더입니다(bash-completion). 승인 범위 안이어도 열지 않습니다."},
      {"/home/me/.config/tmux/tmux.conf", "시작할 때 실행되는 폴더입니다(tmux). 승인 범위 안이어도 열지 않습니다."},
      {"/home/me/.tmux.conf", "시작할 때 실행되는 파일입니다(.tmux.conf). 열지 않습니다."},
      {"/home/me/.gitconfig", "시작할 때 실행되는 파일입니다(.gitconfig). 열지 않습니다."},
      {"/home/me/.config/git/config", "시작할 때 실행되는 폴더입니다(git). 승인 범위 안이어도 열지 않습니다."},
      {"/home/me/proj/.git/config", "시작할 때 실행되는 폴더입니다(.git). 승인 범위 안이어도 열지 않습니다."},
      {"/home/me/proj/.git/hooks/pre-commit", "시작할 때 실행되는 폴더입니다(.git). 승인 범위 안이어도 열지 않습니다."},
      {"/home/me/proj/vendor/lib/.Git/HEAD", "시작할 때 실행되는 폴더입니다(.git). 승인 범위 안이어도 열지 않습니다."},
      // A worktree's or submodule's .git file names the repository folder git then uses.
      {"/home/me/proj/.git", "시작할 때 실행되는 폴더입니다(.git). 승인 범위 안이어도 열지 않습니다."},
      {"/home/me/proj/HEAD", "시작할 때 실행되는 파일입니다(head). 열지 않습니다."},
      {"/home/me/.config/fish/config.fish", "시작할 때 실행되는 폴더입니다(fish). 승인 범위 안이어도 열지 않습니다."},
      {"/home/me/.local/share/fish/vendor_conf.d/x.fish", "시작할 때 실행되는 폴더입니다(fish). 승인 범위 안이어도 열지 않습니다."},
      {"/home/me/.zshrc.zwc", "시작할 때 실행되는 파일입니다(.zshrc.zwc). 열지 않습니다."},
      {"/home/me/.zcompdump", "시작할 때 실행되는 파일입니다(.zcompdump). 열지 않습니다."},
      {"/home/me/.kshrc", "시작할 때 실행되는 파일입니다(.kshrc). 열지 않습니다."},
      {"/home/me/.mkshrc", "시작할 때 실행되는 파일입니다(.mkshrc). 열지 않습니다."},
      {"/home/me/.cshrc", "시작할 때 실행되는 파일입니다(.cshrc). 열지 않습니다."},
      {"/home/me/.tcshrc", "시작할 때 실행되는 파일입니다(.tcshrc). 열지 않습니다."},
      {"/home/me/.login", "시작할 때 실행되는 파일입니다(.login). 열지 않습니다."},
      {"/home/me/.logout", "시작할 때 실행되는 파일입니다(.logout). 열지 않습니다."},
      {"/home/me/.cshdirs", "시작할 때 실행되는 파일입니다(.cshdirs). 열지 않습니다."},
      {"/home/me/.config/environment.d/10-path.conf",
       "시작할 때 실행되는 폴더입니다(environment.d). 승인 범위 안이어도 열지 않습니다."},
      {"/home/me/.pam_environment", "시작할 때 실행되는 파일입니다(.pam_environment). 열지 않습니다."},
      {"/home/me/.xsession", "시작할 때 실행되는 파일입니다(.xsession). 열지 않습니다."},
      {"/home/me/.Xsession", "시작할 때 실행되는 파일입니다(.xsession). 열지 않습니다."},
      {"/home/me/.xserverrc", "시작할 때 실행되는 파일입니다(.xserverrc). 열지 않습니다."},
      {"/home/me/.xinputrc", "시작할 때 실행되는 파일입니다(.xinputrc). 열지 않습니다."},
      {"/home/me/.config/user-dirs.dirs", "시작할 때 실행되는 파일입니다(user-dirs.dirs). 열지 않습니다."},
      {"/home/me/.local/share/systemd/user/x.service",
       "시작할 때 실행되는 폴더입니다(systemd). 승인 범위 안이어도 열지 않습니다."},
      {"/home/me/.config/systemd/user/default.target.wants/x.service",
       "시작할 때 실행되는 폴더입니다(systemd). 승인 범위 안이어도 열지 않습니다."},
      {"/home/me/.local/share/dbus-1/services/org.freedesktop.Notifications.service",
       "시작할 때 실행되는 폴더입니다(dbus-1). 승인 범위 안이어도 열지 않습니다."},
      {"/home/me/.local/share/applications/x.desktop",
       "시작할 때 실행되는 폴더입니다(applications). 승인 범위 안이어도 열지 않습니다."},
      {"/home/me/.local/share/flatpak/exports/share/applications/x.desktop",
       "시작할 때 실행되는 폴더입니다(applications). 승인 범위 안이어도 열지 않습니다."},
      {"/home/me/.config/mimeapps.list", "시작할 때 실행되는 파일입니다(mimeapps.list). 열지 않습니다."},
      {"/home/me/.config/GNOME-mimeapps.list", "시작할 때 실행되는 파일입니다(gnome-mimeapps.list). 열지 않습니다."},
      {"/home/me/.mailcap", "시작할 때 실행되는 파일입니다(.mailcap). 열지 않습니다."},
      {"/home/me/.local/lib/python3.11/site-packages/x.pth",
       "시작할 때 실행되는 폴더입니다(site-packages). 승인 범위 안이어도 열지 않습니다."},
      {"/home/me/.local/lib/python3.11/site-packages/usercustomize.py",
       "시작할 때 실행되는 폴더입니다(site-packages). 승인 범위 안이어도 열지 않습니다."},
      // Neighbours that no reader takes.
      {"/home/me/proj/tmux/x", nullptr},
      {"/home/me/proj/tmux.conf", nullptr},
      {"/home/me/proj/applications/x.desktop", nullptr},
      {"/home/me/.local/applications/x.desktop", nullptr},
      {"/home/me/share/applications/x.desktop", nullptr},
      {"/home/me/proj/git/x", nullptr},
      {"/home/me/proj/.gitignore", nullptr},
      {"/home/me/proj/.gitattributes", nullptr},
      {"/home/me/proj/.github/workflows/ci.yml", nullptr},
      {"/home/me/proj/.git.bak/config", nullptr},
      {"/home/me/proj/headers/x.h", nullptr},
      {"/home/me/proj/mimeapps.list", nullptr},
      {"/home/me/proj/venv/lib/python3.11/site-packages/x.pth", nullptr},
      {"/home/me/proj/fish/config.fish", nullptr},
      {"/home/me/proj/systemd/x.service", nullptr},
      {"/home/me/.local/state/x", nullptr},
      {"/home/me/.config/kelmo/notes.txt", nullptr},
  };
  for (const auto& c : cases) {
    // Calls the POSIX function directly, since these paths are already whole and do not start from
    // the grammar's base.
    const auto reason = protected_reason(c.path);
    // The reason is dereferenced only in the failure message. That part runs only when the
    // optional holds a value, so an empty one is never read.
    if (c.reason)
      EXPECT_EQ(reason.value_or(kNone), c.reason) << c.path;
    else
      EXPECT_FALSE(reason) << c.path << ": " << *reason;
  }
}

TEST(ProtectedTables, EveryKeyExtensionAsTheLastExtension) {
  for (const Grammar* g : kGrammars) {
    for (const auto extension : kKeyExtensions) {
      // For "pem" the cases are x.pem, Server.PEM and backup.tar.pem, which match, then x.pem.txt,
      // the folder x.pem and xpem, which do not. The last extension decides, it needs its dot, and
      // it must belong to the last name.
      const std::string name = fmt::format("x.{}", extension);
      EXPECT_EQ(g->reason_of({name}), key_text(extension)) << g->name;
      EXPECT_EQ(g->reason_of({fmt::format("Server.{}", ascii_upper(extension))}), key_text(extension)) << g->name;
      EXPECT_EQ(g->reason_of({fmt::format("backup.tar.{}", extension)}), key_text(extension)) << g->name;
      EXPECT_EQ(g->reason_of({name + ".txt"}), kNone) << g->name;
      EXPECT_EQ(g->reason_of({name, "y"}), kNone) << g->name;
      EXPECT_EQ(g->reason_of({"x" + std::string(extension)}), kNone) << g->name;
    }
  }
}

TEST(ProtectedTables, EnvFilesByPrefix) {
  for (const Grammar* g : kGrammars) {
    // Whatever follows the prefix is accepted, with or without a dot: .envrc and .env_backup count
    // just like .env.local, in any case.
    for (const std::string_view name : {".env", ".env.local", ".envrc", ".ENV.Production", ".env_backup"})
      EXPECT_EQ(g->reason_of({name}), kEnvText) << g->name << " " << name;
    // The prefix must be complete and stand at the start: x.env has it at the end, _env has
    // another first character, and .en is one letter short.
    for (const std::string_view name : {"x.env", "env", "_env", ".en"})
      EXPECT_EQ(g->reason_of({name}), kNone) << g->name << " " << name;
    // Only a last name counts, so a folder called .env does not close what lies below it.
    EXPECT_EQ(g->reason_of({".env", "x"}), kNone) << g->name;
  }
}

// On Linux a trailing dot or a colon is part of a different file's name: only the Windows grammar reduces names.
TEST(ProtectedTables, PosixNamesAreTakenAsWritten) {
  // Each name is a listed one plus extra characters, so a whole-name comparison misses it. In
  // "server.pem." the text after the last dot is empty, not pem.
  for (const std::string_view name : {".npmrc.", ".npmrc::$DATA", "server.pem.", "id_rsa "})
    EXPECT_EQ(kPosix.reason_of({name}), kNone) << name;
  // The same for a folder. authorized_keys is in none of the lists, so only the folder name could
  // have produced a reason.
  EXPECT_EQ(kPosix.reason_of({".ssh.", "authorized_keys"}), kNone);
}
