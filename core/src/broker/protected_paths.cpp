#include "broker/protected_paths.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace {

using namespace std::string_view_literals;

constexpr std::array kProtectedDirNames{
    ".ssh"sv,    ".aws"sv,    ".gpg"sv,       ".kube"sv,       ".gnupg"sv,      ".azure"sv,
    ".codex"sv,  ".vault"sv,  ".docker"sv,    ".claude"sv,     ".openai"sv,     "keychains"sv,
    ".anthropic"sv, ".1password"sv, ".password-store"sv, ".claude-overedge"sv};

constexpr std::array kBrowserDirNames{"edge"sv,     "chrome"sv,        "firefox"sv,       "mozilla"sv,
                                      "chromium"sv, "bravesoftware"sv, "opera software"sv};
constexpr std::array kPosixBrowserDirNames{"edge"sv,          "chrome"sv,         "firefox"sv,
                                           "mozilla"sv,       "chromium"sv,       "bravesoftware"sv,
                                           "opera software"sv, "google-chrome"sv, "microsoft-edge"sv,
                                           "opera"sv};

constexpr std::array kBrowserAreaMarkers{"appdata"sv, "library"sv};
constexpr std::array kPosixBrowserAreaMarkers{"appdata"sv, "library"sv, ".config"sv, ".mozilla"sv};

constexpr std::array kCredentialFileNames{
    ".netrc"sv,      "_netrc"sv,      ".npmrc"sv,           ".pypirc"sv,           ".pgpass"sv,
    ".my.cnf"sv,     "id_rsa"sv,      "id_dsa"sv,           "id_ecdsa"sv,          ".htpasswd"sv,
    "auth.json"sv,   ".dockercfg"sv,  "id_ed25519"sv,       "secrets.json"sv,      "credentials.json"sv,
    ".git-credentials"sv, ".credentials.json"sv, "serviceaccount.json"sv};

constexpr std::array kKeyExtensions{"pem"sv, "key"sv, "pfx"sv, "p12"sv, "ppk"sv, "jks"sv, "kdbx"sv, "keystore"sv};

constexpr std::array kWindowsStartupFiles{"profile.ps1"sv, "microsoft.powershell_profile.ps1"sv};
constexpr std::array kPosixStartupFiles{".bashrc"sv,  ".bash_profile"sv, ".bash_login"sv, ".bash_logout"sv,
                                        ".profile"sv, ".zshrc"sv,        ".zprofile"sv,   ".zshenv"sv,
                                        ".zlogin"sv,  ".zlogout"sv,      ".tmux.conf"sv,  ".inputrc"sv,
                                        ".xprofile"sv, ".xsessionrc"sv,  ".xinitrc"sv};

// The Startup folder sits below Start Menu\Programs, so it counts anywhere after its marker.
constexpr std::array kWindowsStartupFolders{StartupFolder{"start menu"sv, "startup"sv, false}};
// ~/.local/bin is on a login shell's search path; a "bin" deeper below .local is not.
constexpr std::array kPosixStartupFolders{StartupFolder{".config"sv, "autostart"sv, false},
                                          StartupFolder{".config"sv, "systemd"sv, false},
                                          StartupFolder{".local"sv, "bin"sv, true}};

bool contains(std::span<const std::string_view> table, std::string_view name) {
  return std::find(table.begin(), table.end(), name) != table.end();
}

// The start-up folder that components[at] is, judged by the names before it.
const StartupFolder* startup_folder_at(std::span<const std::string_view> components, std::size_t at,
                                       std::span<const StartupFolder> folders) {
  const auto before = components.first(at);
  for (const StartupFolder& folder : folders) {
    if (components[at] != folder.name) continue;
    const bool after_marker = folder.right_after ? !before.empty() && before.back() == folder.marker
                                                 : std::ranges::find(before, folder.marker) != before.end();
    if (after_marker) return &folder;
  }
  return nullptr;
}

}  // namespace

const ProtectedTables& windows_protected_tables() {
  static const ProtectedTables tables{kProtectedDirNames,   kBrowserDirNames, kBrowserAreaMarkers,
                                      kCredentialFileNames, kKeyExtensions,   kWindowsStartupFiles,
                                      kWindowsStartupFolders};
  return tables;
}

const ProtectedTables& posix_protected_tables() {
  static const ProtectedTables tables{kProtectedDirNames,   kPosixBrowserDirNames, kPosixBrowserAreaMarkers,
                                      kCredentialFileNames, kKeyExtensions,        kPosixStartupFiles,
                                      kPosixStartupFolders};
  return tables;
}

std::optional<std::string> protected_reason_of(std::span<const std::string_view> components,
                                               const ProtectedTables& tables) {
  bool browser_area = false;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string_view c = components[i];
    if (contains(tables.protected_dirs, c))
      return fmt::format("보호 목록에 있는 폴더입니다({}). 승인 범위 안이어도 열지 않습니다.", c);
    if (browser_area && contains(tables.browser_dirs, c))
      return fmt::format("브라우저 프로필 폴더입니다({}). 쿠키·저장된 비밀번호가 있는 곳이라 열지 않습니다.", c);
    if (const StartupFolder* folder = startup_folder_at(components, i, tables.startup_folders))
      return fmt::format("시작할 때 실행되는 폴더입니다({}). 승인 범위 안이어도 열지 않습니다.", folder->name);
    if (contains(tables.browser_area_markers, c)) browser_area = true;
    if (i + 1 != components.size()) continue;
    if (contains(tables.credential_files, c)) return fmt::format("자격증명 파일 이름입니다({}). 열지 않습니다.", c);
    if (contains(tables.startup_files, c)) return fmt::format("시작할 때 실행되는 파일입니다({}). 열지 않습니다.", c);
    if (c.starts_with(".env")) return std::string("환경변수 파일(.env)은 열지 않습니다. 여기에 키가 들어 있습니다.");
    if (const auto dot = c.rfind('.'); dot != std::string_view::npos) {
      const std::string_view extension = c.substr(dot + 1);
      if (contains(tables.key_extensions, extension))
        return fmt::format("열쇠·인증서 파일입니다(.{}). 열지 않습니다.", extension);
    }
  }
  return std::nullopt;
}

std::optional<std::string> protected_reason_of(const std::vector<std::string>& components,
                                               const ProtectedTables& tables) {
  const std::vector<std::string_view> views(components.begin(), components.end());
  return protected_reason_of(views, tables);
}
