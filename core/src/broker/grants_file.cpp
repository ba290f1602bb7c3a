#include "broker/grants_file.hpp"

#include <array>

#include "broker/strict_json.hpp"
#include "text/unicode.hpp"

namespace {

constexpr std::array<const char*, 6> kKeys{"id", "root", "read", "write", "exec", "created_at"};

std::optional<Grant> grant_from_json(const Json& value) {
  const auto fields = record_fields(value, kKeys);
  if (!fields) return std::nullopt;
  const auto& f = *fields;
  if (!f[0]->is_string() || !f[1]->is_string() || !f[2]->is_boolean() || !f[3]->is_boolean() ||
      !f[4]->is_boolean() || !f[5]->is_string())
    return std::nullopt;
  // Roots come only from resolved paths, which never hold a NUL; one that does
  // ("\u0000") names no folder and marks the file as not the broker's own.
  if (f[1]->get_ref<const std::string&>().find('\0') != std::string::npos) return std::nullopt;
  return Grant{f[0]->get<std::string>(), f[1]->get<std::string>(), f[2]->get<bool>(),
               f[3]->get<bool>(),        f[4]->get<bool>(),        f[5]->get<std::string>()};
}

}  // namespace

std::string grants_file_text(const std::vector<Grant>& grants) {
  OrderedJson list = OrderedJson::array();
  for (const auto& grant : grants) list.push_back(to_json(grant));
  return list.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

std::optional<std::vector<Grant>> read_grants_file_text(std::string_view text) {
  if (!text::is_valid_utf8(text)) return std::nullopt;
  const auto value = parse_strict_json(text);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<Grant> grants;
  grants.reserve(value->size());
  for (const auto& item : *value) {
    auto grant = grant_from_json(item);
    if (!grant) return std::nullopt;
    grants.push_back(std::move(*grant));
  }
  return grants;
}
