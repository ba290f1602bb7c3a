/*
 * Converts access kinds, decisions, grants and audit entries to JSON, and parses access words back
 * into Access. The to_json overloads for decisions and audit entries share access_json_word, whose
 * words access_from_json_word also accepts, so a change to one must be matched in the other.
 */
#include "broker/audit_entry.hpp"
#include "broker/decision.hpp"
#include "broker/grant.hpp"

std::string_view access_json_word(Access access) {
  switch (access) {
    case Access::Read: return "read";
    case Access::Write: return "write";
    case Access::Exec: return "exec";
  }
  // Reached only when the value is none of the three enumerators, for example after a cast from an
  // integer.
  return "read";
}

std::string_view access_text_word(Access access) {
  switch (access) {
    case Access::Read: return "읽기";
    case Access::Write: return "쓰기";
    case Access::Exec: return "실행";
  }
  return "읽기";
}

// The match is exact, so "Read" or an empty word gives nullopt.
std::optional<Access> access_from_json_word(std::string_view word) {
  if (word == "read") return Access::Read;
  if (word == "write") return Access::Write;
  if (word == "exec") return Access::Exec;
  return std::nullopt;
}

Result<Access> access_from_json(const Json& value) {
  const auto from_word = [](const std::string& word) -> Result<Access> {
    if (const auto access = access_from_json_word(word)) return *access;
    return fail("unknown access: " + word);
  };
  if (value.is_string()) return from_word(value.get<std::string>());
  // An object with one key and a null value also counts, so {"write": null} gives Access::Write.
  // The size test comes first because an empty object has no first element to look at.
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) return from_word(value.begin().key());
  return fail("access must be a word");
}

OrderedJson to_json(const Decision& d) {
  OrderedJson j = OrderedJson::object();
  j["allowed"] = d.allowed;
  j["path"] = d.path;
  j["access"] = access_json_word(d.access);
  j["reason"] = d.reason;
  // Without a grant id the key is still written, with null as its value.
  j["grant_id"] = d.grant_id ? OrderedJson(*d.grant_id) : OrderedJson(nullptr);
  return j;
}

OrderedJson to_json(const Grant& g) {
  OrderedJson j = OrderedJson::object();
  j["id"] = g.id;
  j["root"] = g.root;
  j["read"] = g.read;
  j["write"] = g.write;
  j["exec"] = g.exec;
  j["created_at"] = g.created_at;
  return j;
}

OrderedJson to_json(const AuditEntry& e) {
  OrderedJson j = OrderedJson::object();
  j["at"] = e.at;
  j["tool"] = e.tool;
  j["access"] = access_json_word(e.access);
  j["path"] = e.path;
  j["allowed"] = e.allowed;
  j["reason"] = e.reason;
  return j;
}
