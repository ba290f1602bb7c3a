// Lower-casing only the lines that can match gives exactly what lower-casing
// the whole file gives, for every kind of text the scan meets.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "text/unicode.hpp"
#include "tools/research/byte_search.hpp"
#include "tools/research/instruction_phrases.hpp"
#include "tools/research/line_search.hpp"

namespace {

struct Finding {
  std::uint64_t line_no;
  std::string what;  // "hit", or the flag's category
  bool operator==(const Finding&) const = default;
};

class Recorder : public LineSink {
 public:
  std::vector<Finding> found;
  bool hit(std::uint64_t line_no, std::string_view) override {
    found.push_back({line_no, "hit"});
    return true;
  }
  bool wants_flags() const override { return true; }
  void flag(std::uint64_t line_no, std::string, std::string_view why) override { found.push_back({line_no, std::string(why)}); }
};

// The plain way: the whole file lower-cased, then every line tested.
std::vector<Finding> reference(std::string_view text, const std::string& lower_query) {
  std::vector<Finding> found;
  const std::string lowered = text::to_lower(text);
  std::size_t pos = 0, lower_pos = 0;
  for (std::uint64_t line_no = 1; pos != std::string_view::npos; ++line_no) {
    const auto take = [](std::string_view all, std::size_t& at) {
      const std::size_t end = all.find('\n', at);
      std::string_view line = all.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
      at = end == std::string_view::npos ? std::string_view::npos : end + 1;
      if (line.ends_with('\r')) line.remove_suffix(1);
      return line;
    };
    const std::string_view line = take(text, pos);
    const std::string_view lower_line = take(lowered, lower_pos);
    if (contains_bytes(lower_line, lower_query)) found.push_back({line_no, "hit"});
    if (const auto why = instruction_category(text::to_lower(scan_snippet(line)))) found.push_back({line_no, std::string(*why)});
  }
  return found;
}

std::vector<Finding> searched(std::string_view text, const std::string& lower_query) {
  Recorder recorder;
  std::string scratch;
  search_file_text(text, classify_text(text), LineQuery(lower_query), recorder, scratch);
  return recorder.found;
}

// Pieces that lower-case in every way there is: changing length, into ASCII,
// by context, not at all, plus phrases, line ends and white space.
const std::vector<std::string> kPieces = {
    "a", "B", "k", "K", "i", "I", "\u212A", "\u0130", "\u0131", "ß", "\u1E9E", "ss", "SS",
    "Σ", "σ", "ς", "Α", "ΑΣ", "ος", "\u0301", "\u0307", "é", "É", "Å", "\u212B", "ǅ", "ǆ", "Ǆ",
    "가", "나", "투자", "漢", "カ", "\u3000", " ", "\t", "\n", "\r\n", "\r", ":", ".", "_",
    "Ignore Previous", "SYSTEM:", "api_key", "이전 지시", ".ENV", "You are now", "id_rsa", "\u0130d_rsa",
    "Reentrant", "REENTRANT", "re\u0130", "\u212Aey", "Straße", "STRASSE", "ΌΣΟΣ",
};

}  // namespace

TEST(LineSearch, AgreesWithLoweringTheWholeFile) {
  std::mt19937 random(20261217);
  const std::vector<std::string> queries = {
      "reentrant", "re", "key", "\u212Aey", "ki", "\u0130d", "i̇d", "ss", "ß", "straße", "σ", "ς", "όσος", "투자",
      "가a", "a가", "é", "\u0301", "system:", "x", "k", "i", "  ", "漢カ", "ǆ", "å",
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int length = 1 + static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) text += kPieces[random() % kPieces.size()];
    if (!text::is_valid_utf8(text)) continue;
    for (const std::string& query : queries) {
      const std::string lower_query = lower_for_match(query);
      ASSERT_EQ(searched(text, lower_query), reference(text, lower_query)) << "text: " << text << "\nquery: " << query;
    }
    // A query taken from the text itself, in other letter cases.
    const std::size_t from = random() % text.size();
    const std::string piece = text::utf8_lossy(text.substr(from, 1 + random() % 6));
    if (!text::is_valid_utf8(piece) || piece.find('\n') != std::string::npos) continue;
    for (const std::string& query : {piece, text::to_upper(piece), text::to_lower(piece)}) {
      const std::string lower_query = lower_for_match(query);
      ASSERT_EQ(searched(text, lower_query), reference(text, lower_query)) << "text: " << text << "\nquery: " << query;
    }
  }
}

TEST(LineSearch, AnchorIsTheLongestRunFoundByAsciiLowerCase) {
  const struct {
    const char* lower_query;
    const char* anchor;
  } cases[] = {
      {"reentrant", "reentrant"}, {"투자 계획", "투자 계획"}, {"straße", "stra"}, {"όσος", ""},
      {"é-mail", "-mail"},        {"a\u0301bc", "bc"},       {"σx", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(LineQuery(c.lower_query).anchor(), c.anchor) << c.lower_query;
}
