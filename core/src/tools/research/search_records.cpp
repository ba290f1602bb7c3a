/*
 * Writes the scan's records in two forms: one-line text, which scan_message strings together, and
 * JSON objects, where the whole result nests arrays built from its records.
 */
#include "tools/research/search_records.hpp"

#include <fmt/format.h>

#include "text/one_line.hpp"

// Only the path is forced onto one line; h.line goes in unchanged, so it must already be one.
std::string finding_line(const SearchHit& h) { return fmt::format("[{}:{}] {}", text::one_line_path(h.path), h.line_no, h.line); }

std::string finding_line(const SuspiciousLine& s) {
  return fmt::format("[{}:{}] {} \u2192 {}", text::one_line_path(s.path), s.line_no, s.why, s.line);
}

OrderedJson to_json(const SearchHit& h) {
  OrderedJson j = OrderedJson::object();
  j["path"] = h.path;
  j["line_no"] = h.line_no;
  j["line"] = h.line;
  return j;
}

OrderedJson to_json(const SuspiciousLine& s) {
  OrderedJson j = OrderedJson::object();
  j["path"] = s.path;
  j["line_no"] = s.line_no;
  j["line"] = s.line;
  j["why"] = s.why;
  return j;
}

OrderedJson to_json(const SearchResult& r) {
  // Nothing is cut here: of 100 hits the message shows 80, while this array holds all 100.
  OrderedJson hits = OrderedJson::array();
  for (const auto& h : r.hits) hits.push_back(to_json(h));
  OrderedJson suspicious = OrderedJson::array();
  for (const auto& s : r.suspicious) suspicious.push_back(to_json(s));
  OrderedJson j = OrderedJson::object();
  j["query"] = r.query;
  j["hits"] = std::move(hits);
  j["suspicious"] = std::move(suspicious);
  j["files_scanned"] = r.files_scanned;
  j["files_skipped_protected"] = r.files_skipped_protected;
  j["roots"] = r.roots;
  j["truncated"] = r.truncated;
  j["message"] = r.message;
  return j;
}
