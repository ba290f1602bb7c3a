/*
 * Holds one fixed table of terminal programs per platform and answers from it which kind a key
 * names and which kinds to offer. The build picks the table; both are compiled everywhere. The
 * offer depends on whether the multiplexer is found on the search path at that moment.
 */
#include "tools/pty/term_programs.hpp"

namespace {
// The multiplexer's package in the winget catalogue.
constexpr std::string_view kPsmuxPackageId = "psmux";
}  // namespace

OrderedJson to_json(const TermProgram& program) {
  OrderedJson out = OrderedJson::object();
  out["key"] = program.key;
  out["label"] = program.label;
  return out;
}

InstallCommand winget_install_command(std::string_view package_id) {
  return {"winget.exe",
          {"install", "--id", std::string(package_id), "--silent", "--accept-package-agreements",
           "--accept-source-agreements", "--disable-interactivity"}};
}

const TerminalPrograms& posix_terminal_programs() {
  // Built once at the first call and kept until the program exits, so references to it and
  // pointers into it stay valid.
  static const TerminalPrograms programs{
      {"shell", "Bash", "bash", {}, ""},
      {"psmux", "tmux (세션 여럿)", "tmux", {}, "-S"},
      PathStyle::Posix,
      std::nullopt,
  };
  return programs;
}

const TerminalPrograms& windows_terminal_programs() {
  static const TerminalPrograms programs{
      {"shell", "PowerShell", "powershell.exe", {"-NoLogo"}, ""},
      {"psmux", "psmux (세션 여럿)", "psmux.exe", {}, ""},
      PathStyle::Windows,
      winget_install_command(kPsmuxPackageId),
  };
  return programs;
}

const TerminalPrograms& this_platform_terminal_programs() {
#ifdef _WIN32
  return windows_terminal_programs();
#else
  return posix_terminal_programs();
#endif
}

const TerminalKind* find_terminal_kind(const TerminalPrograms& programs, std::string_view key) {
  // The result points into `programs`, so it must not outlive that object.
  if (key == programs.shell.key) return &programs.shell;
  if (key == programs.multiplexer.key) return &programs.multiplexer;
  return nullptr;
}

std::vector<TermProgram> offered_programs(const TerminalPrograms& programs, bool multiplexer_found) {
  std::vector<TermProgram> offer{{programs.shell.key, programs.shell.label}};
  if (multiplexer_found) offer.push_back({programs.multiplexer.key, programs.multiplexer.label});
  return offer;
}

std::vector<TermProgram> term_programs() {
  const auto& programs = this_platform_terminal_programs();
  // Only the multiplexer is looked up; the shell is offered even if it is not installed.
  return offered_programs(programs, find_on_path(programs.multiplexer.program).has_value());
}
