#include "broker/protected_paths.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>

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
constexpr std::array kPosixStartupFiles{
    // bash, with what Debian's .bashrc and bash-completion source
    ".bashrc"sv, ".bash_profile"sv, ".bash_login"sv, ".bash_logout"sv, ".bash_aliases"sv, ".bash_completion"sv,
    ".profile"sv, ".inputrc"sv,
    // the other shells Debian ships: zsh (which runs a newer compiled .zwc in place of a file,
    // and the completion dump compinit writes), ksh, mksh, csh and tcsh
    ".zshrc"sv, ".zprofile"sv, ".zshenv"sv, ".zlogin"sv, ".zlogout"sv, ".zshrc.zwc"sv, ".zprofile.zwc"sv,
    ".zshenv.zwc"sv, ".zlogin.zwc"sv, ".zlogout.zwc"sv, ".zcompdump"sv, ".zcompdump.zwc"sv, ".kshrc"sv,
    ".mkshrc"sv, ".cshrc"sv, ".tcshrc"sv, ".login"sv, ".logout"sv, ".cshdirs"sv,
    // the login (pam_env) and the X session (Xsession, startx, im-config)
    ".pam_environment"sv, ".xprofile"sv, ".xsession"sv, ".xsessionrc"sv, ".xinitrc"sv, ".xserverrc"sv,
    ".xinputrc"sv,
    // tmux, git's own settings, and the mailcap the file opener falls back on
    ".tmux.conf"sv, ".gitconfig"sv, ".mailcap"sv,
    // git takes a folder holding HEAD (beside objects and refs) for a repository and runs its config
    "head"sv};

// The Startup folder sits below Start Menu\Programs, so it counts anywhere after its marker.
constexpr std::array kWindowsStartupFolders{StartupName{"start menu"sv, "startup"sv, false}};
// ~/.local/bin is on a login shell's search path; a "bin" deeper below .local is not.
// Below .local/share the folders count at any depth: flatpak's exports/share is searched too.
constexpr std::array kPosixStartupFolders{
    // git runs a repository's config and hooks; a .git file sends it to another folder
    StartupName{""sv, ".git"sv, false},
    StartupName{".config"sv, "autostart"sv, false},
    StartupName{".config"sv, "systemd"sv, false},
    StartupName{".config"sv, "environment.d"sv, false},
    StartupName{".config"sv, "tmux"sv, false},
    StartupName{".config"sv, "git"sv, false},
    StartupName{".config"sv, "fish"sv, false},
    StartupName{".local/share"sv, "applications"sv, false},
    StartupName{".local/share"sv, "systemd"sv, false},
    StartupName{".local/share"sv, "dbus-1"sv, false},
    StartupName{".local/share"sv, "bash-completion"sv, false},
    StartupName{".local/share"sv, "fish"sv, false},
    StartupName{".local"sv, "site-packages"sv, false},
    StartupName{".local"sv, "bin"sv, true}};
// The file opener's choice of program, and the folders file that xdg-user-dir runs as a script.
constexpr std::array kPosixStartupFilesBelow{StartupName{".config"sv, "mimeapps.list"sv, false},
                                             StartupName{".local"sv, "mimeapps.list"sv, false},
                                             StartupName{".config"sv, "user-dirs.dirs"sv, false}};

// One bit per rule in MarkerWalk.
static_assert(kPosixStartupFolders.size() <= 64 && kPosixStartupFilesBelow.size() <= 64);

bool contains(std::span<const std::string_view> table, std::string_view name) {
  return std::find(table.begin(), table.end(), name) != table.end();
}

// Whether the rule's marker ends at components[at].
bool marker_ends_at(std::span<const std::string_view> components, std::size_t at, const StartupName& rule) {
  if (rule.marker.empty() || components[at] != rule.marker_last) return false;
  return rule.marker_first.empty() || (at > 0 && components[at - 1] == rule.marker_first);
}

// The name itself, or a desktop's own variant of it ("gnome-mimeapps.list").
bool is_name_or_variant(std::string_view c, std::string_view name) {
  return c == name || (c.size() > name.size() && c.ends_with(name) && c[c.size() - name.size() - 1] == '-');
}

// Applies marker rules along the components in order. One bit per rule holds whether
// its marker has ended before the current name, and one whether it ended right before
// it, so the walk never looks back and stays linear in the number of components.
class MarkerWalk {
 public:
  explicit MarkerWalk(std::span<const StartupName> rules) : rules_(rules) {}

  // The rule that components[at] is, judged by the names before it; with `variants`, a
  // desktop's own variant of a rule's name counts too.
  const StartupName* rule_at(std::span<const std::string_view> components, std::size_t at, bool variants) const {
    const std::string_view c = components[at];
    for (std::size_t r = 0; r < rules_.size(); ++r) {
      const StartupName& rule = rules_[r];
      if (!(variants ? is_name_or_variant(c, rule.name) : c == rule.name)) continue;
      const std::uint64_t bit = std::uint64_t{1} << r;
      if (rule.marker.empty() || ((rule.right_after ? ended_right_before_ : ended_before_) & bit) != 0) return &rule;
    }
    return nullptr;
  }

  // components[at] is behind the walk now.
  void pass(std::span<const std::string_view> components, std::size_t at) {
    std::uint64_t ended = 0;
    for (std::size_t r = 0; r < rules_.size(); ++r)
      if (marker_ends_at(components, at, rules_[r])) ended |= std::uint64_t{1} << r;
    ended_right_before_ = ended;
    ended_before_ |= ended;
  }

 private:
  std::span<const StartupName> rules_;
  std::uint64_t ended_before_ = 0;
  std::uint64_t ended_right_before_ = 0;
};

}  // namespace

const ProtectedTables& windows_protected_tables() {
  static const ProtectedTables tables{kProtectedDirNames,   kBrowserDirNames, kBrowserAreaMarkers,
                                      kCredentialFileNames, kKeyExtensions,   kWindowsStartupFiles,
                                      kWindowsStartupFolders, {}};
  return tables;
}

const ProtectedTables& posix_protected_tables() {
  static const ProtectedTables tables{kProtectedDirNames,   kPosixBrowserDirNames, kPosixBrowserAreaMarkers,
                                      kCredentialFileNames, kKeyExtensions,        kPosixStartupFiles,
                                      kPosixStartupFolders, kPosixStartupFilesBelow};
  return tables;
}

std::optional<std::string> protected_reason_of(std::span<const std::string_view> components,
                                               const ProtectedTables& tables) {
  bool browser_area = false;
  MarkerWalk folders(tables.startup_folders);
  MarkerWalk files_below(tables.startup_files_below);
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string_view c = components[i];
    if (contains(tables.protected_dirs, c))
      return fmt::format("보호 목록에 있는 폴더입니다({}). 승인 범위 안이어도 열지 않습니다.", c);
    if (browser_area && contains(tables.browser_dirs, c))
      return fmt::format("브라우저 프로필 폴더입니다({}). 쿠키·저장된 비밀번호가 있는 곳이라 열지 않습니다.", c);
    if (const StartupName* folder = folders.rule_at(components, i, false))
      return fmt::format("시작할 때 실행되는 폴더입니다({}). 승인 범위 안이어도 열지 않습니다.", folder->name);
    if (contains(tables.browser_area_markers, c)) browser_area = true;
    if (i + 1 != components.size()) {
      folders.pass(components, i);
      files_below.pass(components, i);
      continue;
    }
    if (contains(tables.credential_files, c)) return fmt::format("자격증명 파일 이름입니다({}). 열지 않습니다.", c);
    if (contains(tables.startup_files, c)) return fmt::format("시작할 때 실행되는 파일입니다({}). 열지 않습니다.", c);
    if (files_below.rule_at(components, i, true))
      return fmt::format("시작할 때 실행되는 파일입니다({}). 열지 않습니다.", c);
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
