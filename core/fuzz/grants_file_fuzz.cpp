// grants.json: the streaming reader answers what the plain document reading
// answers; a list the reader accepts is written back as text that reads as the
// same list, and writing that list again gives the same bytes. From the other
// side, any list the broker could hold (UTF-8 fields, roots without NUL, as
// resolved paths are) survives a write and a read unchanged.
#include <string>
#include <vector>

#include "broker/grants_file.hpp"
#include "fuzz_check.hpp"
#include "strict_record_reference.hpp"
#include "text/unicode.hpp"

namespace {

bool same(const std::vector<Grant>& a, const std::vector<Grant>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].id != b[i].id || a[i].root != b[i].root || a[i].read != b[i].read || a[i].write != b[i].write ||
        a[i].exec != b[i].exec || a[i].created_at != b[i].created_at)
      return false;
  return true;
}

// Lines taken four at a time: id, root, flags (bits of the first byte), creation time.
std::vector<Grant> grants_from_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto [line, rest] = fuzz::split_once(text, '\n');
    lines.push_back(line);
    text = rest;
  }
  std::vector<Grant> grants;
  for (std::size_t i = 0; i + 4 <= lines.size(); i += 4) {
    const unsigned flags = lines[i + 2].empty() ? 0 : static_cast<unsigned char>(lines[i + 2][0]);
    grants.push_back(Grant{std::string(lines[i]), std::string(lines[i + 1]), (flags & 1) != 0, (flags & 2) != 0,
                           (flags & 4) != 0, std::string(lines[i + 3])});
  }
  return grants;
}

// The list read through a whole document.
std::optional<std::vector<Grant>> plain_read_grants(std::string_view text) {
  static constexpr std::array<const char*, 6> kKeys{"id", "root", "read", "write", "exec", "created_at"};
  const auto value = fuzz::parse_strict_document(text);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<Grant> grants;
  for (const auto& item : *value) {
    const auto fields = fuzz::record_fields(item, kKeys);
    if (!fields) return std::nullopt;
    const auto& f = *fields;
    if (!f[0]->is_string() || !f[1]->is_string() || !f[2]->is_boolean() || !f[3]->is_boolean() ||
        !f[4]->is_boolean() || !f[5]->is_string())
      return std::nullopt;
    if (f[1]->get_ref<const std::string&>().find('\0') != std::string::npos) return std::nullopt;
    grants.push_back(Grant{f[0]->get<std::string>(), f[1]->get<std::string>(), f[2]->get<bool>(), f[3]->get<bool>(),
                           f[4]->get<bool>(), f[5]->get<std::string>()});
  }
  return grants;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::bytes(data, size);

  const auto read = read_grants_file_text(input);
  const auto plain = plain_read_grants(input);
  fuzz::require(read.has_value() == plain.has_value() && (!read || same(*read, *plain)),
                "reads as the plain document reading does");
  if (read) {
    const std::string written = grants_file_text(*read);
    const auto reread = read_grants_file_text(written);
    fuzz::require(reread && same(*reread, *read), "the written list reads as the list that was read");
    fuzz::require(grants_file_text(*reread) == written, "writing the list again gives the same text");
  }

  if (text::is_valid_utf8(input)) {
    const std::vector<Grant> held = grants_from_lines(input);
    bool storable = true;
    for (const auto& grant : held) storable = storable && grant.root.find('\0') == std::string::npos;
    if (storable) {
      const auto reread = read_grants_file_text(grants_file_text(held));
      fuzz::require(reread && same(*reread, held), "a list the broker holds survives a write and a read");
    }
  }
  return 0;
}
