#pragma once
// The lines of one file that hold the query, and the lines that may be planted
// instructions, with the full Unicode lower case applied only where it can
// matter: a file whose characters are all caseless or ASCII is matched on its
// ASCII lower case; any other file first has the places ruled in where its ASCII
// lower case shows an anchor of the query verbatim, and only the few characters
// around each that the rest of the query can cover are lower-cased in full. The
// answers are exactly those of lower-casing the whole file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/research/byte_search.hpp"
#include "tools/research/text_kind.hpp"

// The query, lower-cased, with the longest run of it that needs no more than
// ASCII lower case to be found: ASCII and caseless characters (Hangul, CJK,
// kana, general punctuation), which no other character lower-cases to.
class LineQuery {
 public:
  explicit LineQuery(std::string lower_query);
  const std::string& lower() const { return lower_.needle(); }
  // Empty when no such character is in the query.
  const std::string& anchor() const { return anchor_.needle(); }
  const FoldedSearch& lower_search() const { return lower_; }
  const FoldedSearch& anchor_search() const { return anchor_; }
  // How many characters of the lower-cased query come before its anchor.
  std::size_t chars_before_anchor() const { return chars_before_anchor_; }
  // Whether the case class of a file bears on where the query is found: not
  // when ASCII lower case finds all of it, for then only the two characters
  // that lower-case into ASCII make a difference (see SurveyNeeds).
  bool needs_case_class() const { return anchor() != lower(); }

 private:
  FoldedSearch lower_;
  FoldedSearch anchor_;
  std::size_t chars_before_anchor_;
};

// Where the findings of one file go, line by line, in order.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // A line that holds the query; false stops the file at once (the line is not flagged).
  virtual bool hit(std::uint64_t line_no, std::string_view line) = 0;
  // Whether lines are still tested for instructions.
  virtual bool wants_flags() const = 0;
  // A line whose lower-cased snippet holds an instruction phrase.
  virtual void flag(std::uint64_t line_no, std::string snippet, std::string_view why) = 0;
};

// Searches one file's valid UTF-8 text, of the kind the survey found; its phrase
// search starts where the survey says a phrase may first begin.
void search_file_text(std::string_view text, const TextSurvey& survey, const LineQuery& query, LineSink& sink);

// A line with white space trimmed at both ends, cut to SCAN_SNIPPET_CHARS characters.
std::string scan_snippet(std::string_view line);
// Full Unicode lower case, with a short cut for ASCII text.
std::string lower_for_match(std::string_view text);
