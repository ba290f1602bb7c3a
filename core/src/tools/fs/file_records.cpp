/*
 * Orders folder listings and turns listing and reading results into JSON. ListEntry::order and
 * sort_listing both compare through key_before, so they agree on the order. The to_json overloads
 * build ordered objects, so keys come out in the order they are assigned here, and a listing
 * converts its entries one by one.
 */
#include "tools/fs/file_records.hpp"

#include <algorithm>
#include <numeric>

#include "text/unicode.hpp"

namespace {

// std::string compares as unsigned bytes (char_traits<char>::compare uses memcmp
// semantics), and a prefix sorts first.
bool key_before(bool a_dir, const std::string& a_lower, bool b_dir, const std::string& b_lower) {
  if (a_dir != b_dir) return a_dir;
  return a_lower.compare(b_lower) < 0;
}

}  // namespace

// Lowers both names at every call, which sort_listing avoids by keeping the keys in a vector.
bool ListEntry::order(const ListEntry& a, const ListEntry& b) {
  return key_before(a.is_dir, text::to_lower(a.name), b.is_dir, text::to_lower(b.name));
}

void sort_listing(std::vector<ListEntry>& entries) {
  std::vector<std::string> lower;
  lower.reserve(entries.size());
  for (const auto& e : entries) lower.push_back(text::to_lower(e.name));
  std::vector<std::size_t> index(entries.size());
  std::iota(index.begin(), index.end(), 0);
  // Sorts positions, not entries, so lower[i] keeps matching entries[i] throughout the sort.
  std::stable_sort(index.begin(), index.end(), [&](std::size_t a, std::size_t b) {
    return key_before(entries[a].is_dir, lower[a], entries[b].is_dir, lower[b]);
  });
  std::vector<ListEntry> sorted;
  sorted.reserve(entries.size());
  // Each index occurs once, so no entry is read after its move.
  for (const std::size_t i : index) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}

OrderedJson to_json(const ListEntry& e) {
  OrderedJson j = OrderedJson::object();
  j["name"] = e.name;
  j["path"] = e.path;
  j["is_dir"] = e.is_dir;
  j["size"] = e.size;
  j["protected"] = e.is_protected;
  return j;
}

OrderedJson to_json(const ListResult& r) {
  OrderedJson entries = OrderedJson::array();
  for (const auto& e : r.entries) entries.push_back(to_json(e));
  OrderedJson j = OrderedJson::object();
  j["path"] = r.path;
  j["entries"] = std::move(entries);
  j["truncated"] = r.truncated;
  return j;
}

OrderedJson to_json(const ReadResult& r) {
  OrderedJson j = OrderedJson::object();
  j["path"] = r.path;
  j["text"] = r.text;
  j["bytes"] = r.bytes;
  j["truncated"] = r.truncated;
  return j;
}
