#include "broker/grants_file.hpp"

#include <array>

#include "broker/strict_json.hpp"
#include "text/unicode.hpp"

namespace {

constexpr std::array<const char*, 6> kKeys{"id", "root", "read", "write", "exec", "created_at"};
constexpr std::array<FieldKind, 6> kKinds{FieldKind::Text, FieldKind::Text, FieldKind::Flag,
                                          FieldKind::Flag, FieldKind::Flag, FieldKind::Text};
constexpr RecordShape kGrantShape{kKeys, kKinds};

}  // namespace

std::string grants_file_text(const std::vector<Grant>& grants) {
  OrderedJson list = OrderedJson::array();
  for (const auto& grant : grants) list.push_back(to_json(grant));
  return list.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

std::optional<std::vector<Grant>> read_grants_file_text(std::string_view text) {
  if (!text::is_valid_utf8(text)) return std::nullopt;
  std::vector<Grant> grants;
  bool root_with_nul = false;
  const bool read = read_strict_record_list(text, kGrantShape, [&](std::vector<FieldValue>& f) {
    // Roots come only from resolved paths, which never hold a NUL; one that does
    // ("\u0000") names no folder and marks the file as not the broker's own.
    if (f[1].text.find('\0') != std::string::npos) root_with_nul = true;
    grants.push_back(Grant{std::move(f[0].text), std::move(f[1].text), f[2].flag, f[3].flag, f[4].flag,
                           std::move(f[5].text)});
  });
  if (!read || root_with_nul) return std::nullopt;
  return grants;
}
