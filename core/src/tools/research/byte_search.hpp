#pragma once
// Finding a run of bytes in a text as if the text's ASCII letters were lower
// case, without lowering the text: where a lower-cased query occurs in a text's
// ASCII lower case is where the scan looks for it.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

class FoldedSearch {
 public:
  explicit FoldedSearch(std::string needle);
  const std::string& needle() const { return needle_; }

  // The first position at or after `from` where the needle occurs in the ASCII
  // lower case of `hay`; npos when there is none. An empty needle is found at
  // `from` itself; a needle with an upper-case ASCII letter is never found.
  std::size_t find(std::string_view hay, std::size_t from = 0) const;
  // The same answer without vector instructions: used where the processor has
  // none, and to check the vector form against.
  std::size_t find_portable(std::string_view hay, std::size_t from = 0) const;

 private:
  bool matches_at(const char* at) const;
  // The vector form over whole steps of thirty-two positions from `from`, which
  // is left where the steps ended when nothing was found.
  template <std::size_t Probes>
  std::size_t find_in_steps(std::string_view hay, std::size_t& from) const;

  std::string needle_;
  // 0x20 under each lower-case letter of the needle, where the text byte may
  // have that bit clear (its upper case); 0 elsewhere, where it must be equal.
  std::string either_case_;
  // The needle positions whose bytes are rarest in text, rarest first, tested
  // before the rest (a needle too short for three repeats its last).
  std::array<std::size_t, 3> probes_{};
  std::size_t probe_count_ = 2;  // of those tested in the vector form
  bool never_found_ = false;
};
