// Every entry of the protected tables, through both grammars. The lists are written out here on purpose:
// a misspelt or dropped entry in the code's tables must fail, not be read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "broker/path_rules.hpp"
#include "broker/path_rules_windows.hpp"
#include "broker/protected_paths.hpp"

namespace {

using Names = std::vector<std::string_view>;

const Names kProtectedDirs{".ssh",   ".aws",    ".gpg",       ".kube",   ".gnupg",     ".azure",
                           ".codex", ".vault",  ".docker",    ".claude", ".openai",    "keychains",
                           ".anthropic", ".1password", ".password-store", ".claude-overedge"};
const Names kWindowsBrowserDirs{"edge", "chrome", "firefox", "mozilla", "chromium", "bravesoftware", "opera software"};
const Names kPosixOnlyBrowserDirs{"google-chrome", "microsoft-edge", "opera"};
const Names kWindowsMarkers{"appdata", "library"};
const Names kPosixOnlyMarkers{".config", ".mozilla"};
const Names kCredentialFiles{".netrc",    "_netrc",     ".npmrc",     ".pypirc",      ".pgpass",
                             ".my.cnf",   "id_rsa",     "id_dsa",     "id_ecdsa",     ".htpasswd",
                             "auth.json", ".dockercfg", "id_ed25519", "secrets.json", "credentials.json",
                             ".git-credentials", ".credentials.json", "serviceaccount.json"};
const Names kKeyExtensions{"pem", "key", "pfx", "p12", "ppk", "jks", "kdbx", "keystore"};
const Names kPosixStartupFiles{".bashrc",   ".bash_profile", ".bash_login", ".bash_logout", ".profile",
                               ".zshrc",    ".zprofile",     ".zshenv",     ".zlogin",      ".zlogout",
                               ".tmux.conf", ".inputrc",     ".xprofile",   ".xsessionrc",  ".xinitrc"};
const Names kWindowsStartupFiles{"profile.ps1", "microsoft.powershell_profile.ps1"};

// marker, folder, only as the very next name
using Folder = std::tuple<std::string_view, std::string_view, bool>;
using Folders = std::vector<Folder>;
const Folders kPosixStartupFolders{{".config", "autostart", false}, {".config", "systemd", false}, {".local", "bin", true}};
const Folders kWindowsStartupFolders{{"start menu", "startup", false}};

Names joined(Names a, const Names& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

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
const std::string kEnvText = "환경변수 파일(.env)은 열지 않습니다. 여기에 키가 들어 있습니다.";
const std::string kNone = "(none)";

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// One grammar: how a path under a project folder is written and which tables it uses.
struct Grammar {
  const char* name;
  const char* base;
  char separator;
  std::optional<std::string> (*reason)(std::string_view);
  Names browser_dirs;
  Names markers;
  Names not_browser_dirs;  // browser names of the other grammar only
  Names not_markers;
  Names startup_files;
  Names not_startup_files;  // start-up names of the other grammar
  Folders startup_folders;

  std::string path(std::initializer_list<std::string_view> names) const {
    std::string out = base;
    for (const auto name : names) (out += separator) += name;
    return out;
  }
  std::string reason_of(std::initializer_list<std::string_view> names) const {
    return reason(path(names)).value_or(kNone);
  }
};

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
                     .startup_folders = kPosixStartupFolders};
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
                       .startup_folders = kWindowsStartupFolders};
const Grammar* const kGrammars[] = {&kPosix, &kWindows};

}  // namespace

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
    Folders folders;
    for (const StartupFolder& f : tables.startup_folders) folders.emplace_back(f.marker, f.name, f.right_after);
    EXPECT_THAT(folders, UnorderedElementsAreArray(grammar.startup_folders));
  };
  expect_tables(posix_protected_tables(), kPosix);
  expect_tables(windows_protected_tables(), kWindows);
}

TEST(ProtectedTables, EveryFolderAnywhereInThePath) {
  for (const Grammar* g : kGrammars) {
    for (const auto dir : kProtectedDirs) {
      const std::string expected = folder_text(dir);
      EXPECT_EQ(g->reason_of({dir}), expected) << g->name;
      EXPECT_EQ(g->reason_of({dir, "config"}), expected) << g->name;
      EXPECT_EQ(g->reason_of({ascii_upper(dir), "a", "b.txt"}), expected) << g->name;
      // Checked before the browser rule, so a protected folder keeps its own text inside a browser area.
      EXPECT_EQ(g->reason_of({g->markers.front(), dir}), expected) << g->name;
    }
  }
}

TEST(ProtectedTables, EveryBrowserFolderOnlyAfterAMarker) {
  for (const Grammar* g : kGrammars) {
    for (const auto browser : g->browser_dirs) {
      const std::string expected = browser_text(browser);
      for (const auto marker : g->markers) {
        EXPECT_EQ(g->reason_of({marker, browser, "Cookies"}), expected) << g->name << " " << marker;
        EXPECT_EQ(g->reason_of({ascii_upper(marker), "Local", ascii_upper(browser)}), expected) << g->name;
      }
      EXPECT_EQ(g->reason_of({browser, "Cookies"}), kNone) << g->name;
      // The area starts at the marker, not before it.
      EXPECT_EQ(g->reason_of({browser, g->markers.front(), "x"}), kNone) << g->name;
    }
    for (const auto browser : g->not_browser_dirs)
      EXPECT_EQ(g->reason_of({g->markers.front(), browser, "x"}), kNone) << g->name << " " << browser;
    for (const auto marker : g->not_markers)
      EXPECT_EQ(g->reason_of({marker, "firefox", "x"}), kNone) << g->name << " " << marker;
  }
}

TEST(ProtectedTables, MozillaFolderIsBothMarkerAndBrowserOnPosix) {
  EXPECT_EQ(kPosix.reason_of({".mozilla", "firefox", "x.default"}), browser_text("firefox"));
  EXPECT_EQ(kPosix.reason_of({".mozilla", "mozilla"}), browser_text("mozilla"));
  EXPECT_EQ(kPosix.reason_of({".mozilla", "extensions"}), kNone);
  EXPECT_EQ(kPosix.reason_of({"mozilla", "firefox"}), kNone);
  EXPECT_EQ(kWindows.reason_of({".mozilla", "firefox"}), kNone);
}

TEST(ProtectedTables, EveryCredentialFileAsTheLastName) {
  for (const Grammar* g : kGrammars) {
    for (const auto file : kCredentialFiles) {
      EXPECT_EQ(g->reason_of({file}), credential_text(file)) << g->name;
      EXPECT_EQ(g->reason_of({"sub", ascii_upper(file)}), credential_text(file)) << g->name;
      EXPECT_EQ(g->reason_of({file, "notes"}), kNone) << g->name;
    }
  }
}

TEST(ProtectedTables, EveryStartupFileAsTheLastName) {
  for (const Grammar* g : kGrammars) {
    for (const auto file : g->startup_files) {
      EXPECT_EQ(g->reason_of({file}), startup_file_text(file)) << g->name;
      EXPECT_EQ(g->reason_of({"sub", ascii_upper(file)}), startup_file_text(file)) << g->name;
      EXPECT_EQ(g->reason_of({file, "notes"}), kNone) << g->name;
    }
    for (const auto file : g->not_startup_files) EXPECT_EQ(g->reason_of({file}), kNone) << g->name << " " << file;
  }
}

TEST(ProtectedTables, EveryStartupFolderAfterItsMarker) {
  for (const Grammar* g : kGrammars) {
    for (const auto& [marker, folder, right_after] : g->startup_folders) {
      const std::string expected = startup_folder_text(folder);
      EXPECT_EQ(g->reason_of({marker, folder}), expected) << g->name << " " << folder;
      EXPECT_EQ(g->reason_of({ascii_upper(marker), ascii_upper(folder), "x.desktop"}), expected) << g->name;
      EXPECT_EQ(g->reason_of({marker, "x", folder, "y"}), right_after ? kNone : expected) << g->name << " " << folder;
      EXPECT_EQ(g->reason_of({folder, "x"}), kNone) << g->name << " " << folder;
      EXPECT_EQ(g->reason_of({folder, marker, "x"}), kNone) << g->name << " " << folder;
      EXPECT_EQ(g->reason_of({marker, "x"}), kNone) << g->name << " " << marker;
    }
  }
}

TEST(ProtectedTables, EveryKeyExtensionAsTheLastExtension) {
  for (const Grammar* g : kGrammars) {
    for (const auto extension : kKeyExtensions) {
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
    for (const std::string_view name : {".env", ".env.local", ".envrc", ".ENV.Production", ".env_backup"})
      EXPECT_EQ(g->reason_of({name}), kEnvText) << g->name << " " << name;
    for (const std::string_view name : {"x.env", "env", "_env", ".en"})
      EXPECT_EQ(g->reason_of({name}), kNone) << g->name << " " << name;
    EXPECT_EQ(g->reason_of({".env", "x"}), kNone) << g->name;
  }
}

// On Linux a trailing dot or a colon is part of a different file's name: only the Windows grammar reduces names.
TEST(ProtectedTables, PosixNamesAreTakenAsWritten) {
  for (const std::string_view name : {".npmrc.", ".npmrc::$DATA", "server.pem.", "id_rsa "})
    EXPECT_EQ(kPosix.reason_of({name}), kNone) << name;
  EXPECT_EQ(kPosix.reason_of({".ssh.", "authorized_keys"}), kNone);
}
