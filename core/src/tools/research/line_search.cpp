#include "tools/research/line_search.hpp"

#include "text/unicode.hpp"
#include "tools/research/byte_search.hpp"
#include "tools/research/instruction_phrases.hpp"
#include "tools/research/search_records.hpp"

namespace {

// The caseless ranges that also make a text Simple; no character lower-cases
// into them, and each lower-cases to itself.
bool caseless(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2000 && c <= 0x207F) || (c >= 0x3000 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7FF);
}

// The two characters outside ASCII that lower-case to ASCII letters: U+0130
// (to "i" and a combining dot) and the Kelvin sign U+212A (to "k"). A file that
// holds one is lower-cased in full.
bool holds_ascii_producer(std::string_view text) {
  return text.find("\xC4\xB0") != std::string_view::npos || text.find("\xE2\x84\xAA") != std::string_view::npos;
}

// The length of the UTF-8 sequence led by `lead` (the text is valid).
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

char32_t decode_at(std::string_view text, std::size_t i, std::size_t length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  switch (length) {
    case 1: return byte(0);
    case 2: return ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
    case 3: return ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    default:
      return ((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu);
  }
}

// The next line of `text` from `pos`, without its LF and a CR before it; `pos`
// moves past the LF, or to npos after the last line.
std::string_view next_line(std::string_view text, std::size_t& pos) {
  const std::size_t end = text.find('\n', pos);
  std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
  pos = end == std::string_view::npos ? std::string_view::npos : end + 1;
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// Walks the lines of `text` beside their `folded` form (the same length and
// line structure). With `exact`, `folded` is the line's true lower case;
// otherwise it is its ASCII lower case, which rules lines in for the full test.
void search_lines(std::string_view text, std::string_view folded, bool exact, const LineQuery& query, LineSink& sink) {
  const std::string_view needle = exact ? std::string_view(query.lower()) : std::string_view(query.anchor());
  const bool may_hit = contains_bytes(folded, needle);
  // A phrase found in a lower-cased snippet is also found in its lower-cased
  // line, and the phrases are ASCII and Hangul only: a text without any phrase
  // in its folded form needs no per-line test.
  const bool may_flag = sink.wants_flags() && holds_instruction_phrase(folded);
  if (!may_hit && !may_flag) return;

  std::size_t pos = 0, folded_pos = 0;
  for (std::uint64_t line_no = 1; pos != std::string_view::npos && folded_pos != std::string_view::npos; ++line_no) {
    const std::string_view line = next_line(text, pos);
    const std::string_view folded_line = next_line(folded, folded_pos);
    if (may_hit && contains_bytes(folded_line, needle) &&
        (exact || contains_bytes(text::to_lower(line), query.lower())) && !sink.hit(line_no, line))
      return;
    if (may_flag && sink.wants_flags() && holds_instruction_phrase(folded_line)) {
      std::string snippet = scan_snippet(line);
      if (const auto why = instruction_category(lower_for_match(snippet))) sink.flag(line_no, std::move(snippet), *why);
    }
  }
}

}  // namespace

LineQuery::LineQuery(std::string lower_query) : lower_(std::move(lower_query)) {
  std::size_t run_start = 0, best_start = 0, best_length = 0;
  for (std::size_t i = 0; i < lower_.size();) {
    const std::size_t length = sequence_length(static_cast<unsigned char>(lower_[i]));
    const char32_t c = decode_at(lower_, i, length);
    i += length;
    if (c < 0x80 || caseless(c)) {
      if (i - run_start > best_length) {
        best_start = run_start;
        best_length = i - run_start;
      }
    } else {
      run_start = i;
    }
  }
  anchor_ = lower_.substr(best_start, best_length);
}

void search_file_text(std::string_view text, TextKind kind, const LineQuery& query, LineSink& sink, std::string& scratch) {
  if (kind == TextKind::Invalid) return;
  const bool full = kind == TextKind::Full;
  if (full && (query.anchor().empty() || holds_ascii_producer(text))) {
    // Nothing of the query can be looked for before lower-casing: the whole
    // file is lower-cased. No mapping makes or removes a line feed, and the
    // final-sigma context stops at one, so its lines are the file's lines.
    const std::string lowered = text::to_lower(text);
    search_lines(text, lowered, true, query, sink);
    return;
  }
  ascii_lower_into(text, scratch);
  search_lines(text, scratch, !full, query, sink);
}

std::string lower_for_match(std::string_view text) {
  return classify_text(text) == TextKind::Simple ? ascii_lower(text) : text::to_lower(text);
}

std::string scan_snippet(std::string_view line) {
  return std::string(text::take_chars(text::trim_white_space(line), SCAN_SNIPPET_CHARS));
}
