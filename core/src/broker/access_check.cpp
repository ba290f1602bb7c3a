/*
 * Decides whether a path may be opened for one kind of access. Both check and check_resolved end
 * in decide, which turns down unresolved paths, the data folder and protected paths before it
 * looks at the grants, so no grant can open those. allows_resolved gives the same verdict as a
 * bare bool, without building a Decision.
 */
#include <fmt/format.h>

#include "broker/broker.hpp"
#include "broker/broker_state.hpp"
#include "broker/path_rules.hpp"
#include "text/unicode.hpp"

namespace {

// The grant that rules on `where`: the first in list order whose root holds it.
const Grant* ruling_grant(const std::vector<Grant>& grants, std::string_view where) {
  // With /a (read) listed before /a/b (write), a write to /a/b/c is refused: /a rules.
  for (const Grant& grant : grants)
    if (is_within(where, grant.root)) return &grant;
  return nullptr;
}

bool grants_access(const Grant& grant, Access access) {
  return access == Access::Read ? grant.read : access == Access::Write ? grant.write : grant.exec;
}

}  // namespace

Decision Broker::check(std::string_view path, Access access) const {
  return decide(path, resolve_path(path), access);
}

Decision Broker::check_resolved(std::string_view resolved, Access access) const {
  // Invalid UTF-8 counts as not found; the lossy copy only fills the path of the Decision.
  if (!text::is_valid_utf8(resolved)) return decide(text::utf8_lossy(resolved), std::unexpected(PathError::NotFound), access);
  return decide(resolved, std::string(resolved), access);
}

Decision Broker::decide(std::string_view path, const ResolvedPath& resolved, Access access) const {
  if (!resolved)
    return Decision{false, std::string(path), access, std::string(path_error_text(resolved.error())), std::nullopt};
  const std::string& where = *resolved;

  if (is_within(where, state_->data_folder))
    return Decision{false, where, access, "바노 켈모 자신의 설정·기록 폴더입니다. 어떤 승인으로도 열지 않습니다.",
                    std::nullopt};
  if (auto reason = protected_reason(where)) return Decision{false, where, access, std::move(*reason), std::nullopt};

  // Held until the return, because `grant` points into the list and an edit could move it.
  std::shared_lock lock(state_->grants_lock);
  const Grant* grant = ruling_grant(state_->grants, where);
  if (!grant)
    return Decision{false, where, access, "승인된 폴더 밖입니다. 사용자가 폴더를 허용해야 열 수 있습니다.",
                    std::nullopt};
  // This refusal carries the id of the ruling grant, unlike those above.
  if (!grants_access(*grant, access))
    return Decision{false, where, access,
                    fmt::format("이 폴더는 승인돼 있지만 '{}' 권한은 없습니다.", access_text_word(access)), grant->id};
  return Decision{true, where, access, fmt::format("승인된 폴더 안입니다({}).", grant->root), grant->id};
}

bool Broker::allows_resolved(std::string_view resolved, Access access) const {
  // The same rules in the same order as decide, for a path taken as resolved.
  if (!text::is_valid_utf8(resolved) || is_within(resolved, state_->data_folder) || protected_reason(resolved))
    return false;
  std::shared_lock lock(state_->grants_lock);
  const Grant* grant = ruling_grant(state_->grants, resolved);
  // No ruling grant gives false, like a missing right.
  return grant && grants_access(*grant, access);
}
