// On Linux the names refused as the only name below "/" widen with the folders
// that hold the system's programs and boot files, and the kernel's own file
// systems are refused at any depth: through /proc a folder would reach every
// open file of this program and others.
#include <fmt/format.h>

#include <algorithm>

#include "broker/system_folders.hpp"
#include "text/unicode.hpp"

namespace {

using namespace std::string_view_literals;

constexpr std::array kPosixSystemDirNames{"run"sv, "boot"sv, "sbin"sv, "lib"sv, "lib64"sv};
constexpr std::array kKernelFileSystems{"proc"sv, "sys"sv, "dev"sv};

template <typename Table>
bool holds(const Table& table, std::string_view name) {
  return std::ranges::find(table, name) != table.end();
}

}  // namespace

const std::array<std::string_view, 10> SYSTEM_DIR_NAMES{
    "bin", "etc", "usr", "system", "windows", "library", "system32", "programdata", "program files",
    "program files (x86)"};

std::vector<std::string> lexical_names(std::string_view path) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(pos, end - pos);
    pos = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!names.empty()) names.pop_back();
      continue;
    }
    names.emplace_back(name);
  }
  return names;
}

std::optional<std::string> system_folder_reason(const std::vector<std::string>& names) {
  if (names.empty()) return std::string("드라이브 전체는 승인할 수 없습니다. 작업할 폴더를 골라 주세요.");
  const std::string first = text::to_lower(names.front());
  const bool refused = holds(kKernelFileSystems, first) ||
                       (names.size() == 1 && (holds(SYSTEM_DIR_NAMES, first) || holds(kPosixSystemDirNames, first)));
  if (refused) return fmt::format("시스템 폴더({})는 승인할 수 없습니다.", first);
  return std::nullopt;
}
