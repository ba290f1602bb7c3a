#include "tools/research/line_search.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "text/unicode.hpp"
#include "tools/research/byte_search.hpp"
#include "tools/research/instruction_phrases.hpp"
#include "tools/research/search_records.hpp"
#include "tools/research/text_lines.hpp"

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
  // Vector searches: a text full of other E2 sequences (quotes, dashes) would
  // stop a byte-by-byte search at each one.
  static const FoldedSearch dotted_capital_i("\xC4\xB0"), kelvin_sign("\xE2\x84\xAA");
  return dotted_capital_i.find(text) != std::string_view::npos || kelvin_sign.find(text) != std::string_view::npos;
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

// The full lower case of valid UTF-8 text, as text::to_lower gives it: runs of
// ASCII, which most files are, lowered in place, every other character alone.
std::string lower_valid_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t run_end = i;
    for (std::uint64_t word; run_end + 8 <= text.size(); run_end += 8) {
      std::memcpy(&word, text.data() + run_end, 8);
      if ((word & 0x8080808080808080ull) != 0) break;
    }
    while (run_end < text.size() && static_cast<unsigned char>(text[run_end]) < 0x80) ++run_end;
    if (run_end == i) {
      i = text::append_lower_char(out, text, i);
      continue;
    }
    const std::size_t from = out.size();
    out.append(text.substr(i, run_end - i));
    text::lower_ascii_letters(std::span<char>(out).subspan(from));
    i = run_end;
  }
  return out;
}

// The next line at or after `from` that holds the needle; none when no line does.
// A match that runs past the end of its line (into the CR or LF) is no match in
// that line, and neither is any later one that starts there.
std::optional<LineSpan> next_hit_line(std::string_view folded, const FoldedSearch& needle, std::size_t from) {
  while (from != std::string_view::npos) {
    const std::size_t at = needle.find(folded, from);
    if (at == std::string_view::npos) return std::nullopt;
    const LineSpan span = line_around(folded, at);
    if (at + needle.needle().size() <= span.end) return span;
    from = span.next;
  }
  return std::nullopt;
}

// The next line at or after `from` with an instruction phrase in its ASCII
// lower case. No phrase holds a CR or LF, so any match lies within its line.
std::optional<LineSpan> next_flag_line(std::string_view folded, std::size_t from) {
  if (from == std::string_view::npos) return std::nullopt;
  const std::size_t at = find_instruction_phrase(folded, from);
  if (at == std::string_view::npos) return std::nullopt;
  return line_around(folded, at);
}

// The lines of a text by number, walked forward, for a folded copy whose
// offsets differ from the text's.
class LineWalk {
 public:
  explicit LineWalk(std::string_view text) : text_(text) {}
  // Line `line_no`, which is not before the last one asked.
  std::string_view line(std::uint64_t line_no) {
    for (; line_no_ < line_no; ++line_no_) start_ = text_.find('\n', start_) + 1;
    return text_.substr(start_, line_around(text_, start_).end - start_);
  }

 private:
  std::string_view text_;
  std::size_t start_ = 0;
  std::uint64_t line_no_ = 1;
};

// Whether the full lower case of `line` holds the query, in a line without
// U+0130 or U+212A. There every character lower-cases to exactly one, and only
// ASCII and the caseless characters lower-case to the anchor's, so each match
// lies where the line's ASCII lower case shows the anchor, and starts as many
// characters before it as the query has before its anchor: only the query's
// length in characters from there needs lowering, each character with the
// line around it (the final sigma looks past the window). Should the windows
// add up to more than the line, the line is lowered once instead.
bool holds_query(std::string_view line, const LineQuery& query) {
  const std::string& lower = query.lower();
  const auto continuation = [&](std::size_t i) { return (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80; };
  std::string window;
  std::size_t lowered = 0;
  for (std::size_t at = query.anchor_search().find(line); at != std::string_view::npos;
       at = query.anchor_search().find(line, at + 1)) {
    std::size_t start = at;
    for (std::size_t k = 0; k < query.chars_before_anchor() && start != std::string_view::npos; ++k) {
      if (start == 0) start = std::string_view::npos;
      else do --start; while (start > 0 && continuation(start));
    }
    if (start == std::string_view::npos) continue;
    window.clear();
    std::size_t i = start;
    while (window.size() < lower.size() && i < line.size()) i = text::append_lower_char(window, line, i);
    if (window == lower) return true;
    lowered += i - start;
    if (lowered > line.size()) return query.lower_search().find(text::to_lower(line)) != std::string_view::npos;
  }
  return false;
}

// Searches the lines of `text` in order through `folded`, which has the same
// lines: the text itself searched in its ASCII lower case, or its full lower
// case (`same_offsets` false). Lines that hold `needle` are hits once they
// hold `confirm`, when given, in their full lower case too; no phrase begins
// in `folded` before `phrase_from`. Only the lines the searches stop at are
// looked at, each hit before the flag of its line.
void search_lines(std::string_view text, std::string_view folded, bool same_offsets, const FoldedSearch& needle,
                  const LineQuery* confirm, std::size_t phrase_from, LineSink& sink) {
  std::optional<LineSpan> hit = next_hit_line(folded, needle, 0);
  std::optional<LineSpan> flag = sink.wants_flags() ? next_flag_line(folded, phrase_from) : std::nullopt;
  LineNumbers numbers(folded);
  LineWalk walk(text);
  while (hit || flag) {
    const bool at_hit = hit && (!flag || hit->start <= flag->start);
    const LineSpan span = at_hit ? *hit : *flag;
    const std::uint64_t line_no = numbers.at(span.start);
    const std::string_view line = same_offsets ? text.substr(span.start, span.end - span.start) : walk.line(line_no);
    if (at_hit) {
      if ((!confirm || holds_query(line, *confirm)) && !sink.hit(line_no, line))
        return;
      hit = next_hit_line(folded, needle, span.next);
    }
    if (flag && flag->start == span.start) {
      if (sink.wants_flags()) {
        std::string snippet = scan_snippet(line);
        if (const auto why = instruction_category(lower_for_match(snippet))) sink.flag(line_no, std::move(snippet), *why);
      }
      flag = next_flag_line(folded, span.next);
    }
  }
}

std::string_view anchor_in(std::string_view lower) {
  std::size_t run_start = 0, best_start = 0, best_length = 0;
  for (std::size_t i = 0; i < lower.size();) {
    const std::size_t length = sequence_length(static_cast<unsigned char>(lower[i]));
    const char32_t c = decode_at(lower, i, length);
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
  return lower.substr(best_start, best_length);
}

std::size_t chars_before_anchor_in(std::string_view lower) {
  return text::count_chars(lower.substr(0, static_cast<std::size_t>(anchor_in(lower).data() - lower.data())));
}

}  // namespace

LineQuery::LineQuery(std::string lower_query)
    : lower_(std::move(lower_query)),
      anchor_(std::string(anchor_in(lower_.needle()))),
      chars_before_anchor_(chars_before_anchor_in(lower_.needle())) {}

void search_file_text(std::string_view text, const TextSurvey& survey, const LineQuery& query, LineSink& sink) {
  switch (survey.kind) {
    case TextKind::Invalid: return;
    case TextKind::Simple: return search_lines(text, text, true, query.lower_search(), nullptr, survey.phrase_from, sink);
    case TextKind::Full: break;
  }
  if (query.anchor().empty() || holds_ascii_producer(text)) {
    // Nothing of the query can be looked for before lower-casing: the whole
    // file is lower-cased. No mapping makes or removes a line feed, and the
    // final-sigma context stops at one, so its lines are the file's lines. Its
    // phrases are sought afresh: lowering can make one (a Kelvin sign in "api_key").
    const std::string lowered = lower_valid_text(text);
    return search_lines(text, lowered, false, query.lower_search(), nullptr, 0, sink);
  }
  // A query that is its anchor is found wherever its anchor is.
  const LineQuery* confirm = query.anchor() == query.lower() ? nullptr : &query;
  search_lines(text, text, true, query.anchor_search(), confirm, survey.phrase_from, sink);
}

std::string lower_for_match(std::string_view text) {
  // Mostly file names: an ASCII one needs no vector pass to tell.
  if (text::is_ascii(text)) return ascii_lower(text);
  return classify_text(text) == TextKind::Simple ? ascii_lower(text) : text::to_lower(text);
}

std::string scan_snippet(std::string_view line) {
  return std::string(text::take_chars(text::trim_white_space(line), SCAN_SNIPPET_CHARS));
}
