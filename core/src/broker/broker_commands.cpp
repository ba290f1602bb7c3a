/*
 * Connects the app's commands for approved folders, path checks and the audit log to the broker
 * and turns its answers into JSON replies. A handler decodes its arguments first and returns the
 * first decoding failure. Picking a folder and changing flags then ask the session gate before
 * they touch the broker. A change to an existing grant edits the list, saves it and only then
 * writes the audit record, so an id that matches nothing leaves neither a save nor a record.
 */
#include "broker/broker_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "app/app.hpp"
#include "broker/grant_text.hpp"
#include "broker/selftest.hpp"

namespace {

// Unwraps a decoded argument or returns its failure from the enclosing body.
#define TRY_ARG(name, expr)                       \
  auto name##_arg = (expr);                       \
  if (!name##_arg) return fail(name##_arg.error()); \
  auto name = std::move(*name##_arg)

// Takes the English or the Korean word; anything else, an empty word included, counts as Read.
Access access_from_word(std::string_view word) {
  if (word == "exec" || word == "실행") return Access::Exec;
  if (word == "write" || word == "쓰기") return Access::Write;
  return Access::Read;
}

// The records of approvals, changes and revocations: access read, allowed.
void record_change(Broker& broker, std::string_view label, std::string path, std::string reason) {
  broker.audit(label, Decision{true, std::move(path), Access::Read, std::move(reason), std::nullopt});
}

OrderedJson json_list(const auto& items) {
  OrderedJson out = OrderedJson::array();
  for (const auto& item : items) out.push_back(to_json(item));
  return out;
}

}  // namespace

// Erases every grant with this id and returns how many went, so the caller can tell an unknown id
// (0) from a revocation.
std::size_t remove_grant_by_id(std::vector<Grant>& grants, std::string_view id) {
  return std::erase_if(grants, [&](const Grant& g) { return g.id == id; });
}

Reply cmd_grants_list(const CommandCall& call) {
  TRY_ARG(app, call.app());
  return json_list(app->broker.grants());
}

Reply cmd_grant_pick(const CommandCall& call) {
  TRY_ARG(app, call.app());
  TRY_ARG(read, call.boolean("read"));
  TRY_ARG(write, call.boolean("write"));
  TRY_ARG(exec, call.boolean("exec"));
  // Asked before the dialog opens, so a refused session never gets to pick a folder.
  if (auto refusal = app->session_gate("폴더 승인")) return fail(std::move(*refusal));

  const FolderPickAnswer answer = call.handle.pick_folder();
  switch (answer.kind) {
    // Closing the dialog is not an error: the reply is null, and nothing is approved or recorded.
    case FolderPickAnswer::Kind::Cancelled: return OrderedJson(nullptr);
    case FolderPickAnswer::Kind::Lost: return fail("폴더 선택이 끊겼습니다.");
    case FolderPickAnswer::Kind::NotLocal: return fail(fmt::format("경로를 읽지 못했습니다: {}", answer.path));
    case FolderPickAnswer::Kind::Chosen: break;
  }
  // The picked bytes go to the broker as they are: their lossy text could name
  // another folder, and a name that is not UTF-8 is refused there.
  const auto grant = app->broker.grant_add(answer.path, read, write, exec);
  if (!grant) return fail(grant.error());
  record_change(app->broker, "폴더 승인", grant->root,
                fmt::format("사용자가 승인했습니다({}).", flags_text(*grant)));
  return to_json(*grant);
}

Reply cmd_grant_set(const CommandCall& call) {
  TRY_ARG(app, call.app());
  TRY_ARG(id, call.text("id"));
  TRY_ARG(read, call.boolean("read"));
  TRY_ARG(write, call.boolean("write"));
  TRY_ARG(exec, call.boolean("exec"));
  if (auto refusal = app->session_gate("권한 변경")) return fail(std::move(*refusal));

  // Copied out while the write lock is held, so the record and the reply show what this edit set
  // even if another thread changes the grant afterwards. It stays empty when no grant has the id.
  std::optional<Grant> changed;
  app->broker.edit_grants([&](std::vector<Grant>& grants) {
    const auto it = std::find_if(grants.begin(), grants.end(), [&](const Grant& g) { return g.id == id; });
    if (it == grants.end()) return;
    it->read = read;
    it->write = write;
    it->exec = exec;
    changed = *it;
  });
  if (!changed) return fail("승인을 찾지 못했습니다.");
  // Called after edit_grants has returned: the callback runs under the list's write lock, and no
  // two broker locks may be held together.
  app->broker.save_grants();
  record_change(app->broker, "권한 변경", changed->root,
                fmt::format("사용자가 권한을 바꿨습니다({}).", flags_text(*changed)));
  return to_json(*changed);
}

Reply cmd_grant_revoke(const CommandCall& call) {
  TRY_ARG(app, call.app());
  TRY_ARG(id, call.text("id"));
  std::size_t removed = 0;
  app->broker.edit_grants([&](std::vector<Grant>& grants) { removed = remove_grant_by_id(grants, id); });
  // An unknown id answers false rather than failing, so revoking the same grant twice does no
  // harm.
  if (removed == 0) return OrderedJson(false);
  app->broker.save_grants();
  record_change(app->broker, "폴더 승인 해제", id, "사용자가 승인을 거뒀습니다.");
  return OrderedJson(true);
}

Reply cmd_path_probe(const CommandCall& call) {
  TRY_ARG(app, call.app());
  TRY_ARG(path, call.text("path"));
  TRY_ARG(access, call.text("access"));
  return to_json(app->broker.check(path, access_from_word(access)));
}

Reply cmd_audit_tail(const CommandCall& call) {
  TRY_ARG(app, call.app());
  TRY_ARG(n, call.optional_count("n"));
  return json_list(app->broker.audit_tail(n));
}

Reply cmd_security_selftest(const CommandCall& call) {
  TRY_ARG(app, call.app());
  return json_list(security_selftest(app->broker));
}

#undef TRY_ARG
