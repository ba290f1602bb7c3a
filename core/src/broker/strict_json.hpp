#pragma once
// The reader of the records in the broker's own files (a grant of grants.json, a
// line of audit.jsonl). The whole text must be one JSON value with JSON white
// space around it, no byte-order mark, no NUL byte anywhere, and no object in it
// may repeat a key; a "\u0000" escape is still read as the character it names.
//
// The text is read as a stream of tokens, never built into a document: a value of
// the wrong kind ends the reading at its first token, and the value of a key that
// the record ignores is walked through without being kept. Reading costs one pass
// over the text, and the memory beyond the answer is the keys of the objects open
// at one moment (for the repeated-key rule), however deep or wide a file nests.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "broker/access.hpp"

// What a field of a record holds: a JSON string, true or false, or an access as
// access_from_json reads it (a word, or an object whose one key is the word and
// whose value is null).
enum class FieldKind { Text, Flag, Access };

struct FieldValue {
  std::string text;
  bool flag = false;
  Access access = Access::Read;
};

// The keys of a record in field order and the kind of each; both spans have the same length (at most 64).
struct RecordShape {
  std::span<const char* const> keys;
  std::span<const FieldKind> kinds;
};

// `text` as one record: an object that holds each key of the shape exactly once
// (other keys ignored, whatever their values) or an array of exactly as many
// values as the shape has keys, in field order. The values in field order, or
// none when the text is not such a record as a whole.
std::optional<std::vector<FieldValue>> read_strict_record(std::string_view text, const RecordShape& shape);

// `text` as a JSON array of such records: hands each record's values to `take`
// in array order, and answers false when the text is not such an array as a
// whole (the records handed over before that stay handed over).
bool read_strict_record_list(std::string_view text, const RecordShape& shape,
                             const std::function<void(std::vector<FieldValue>&)>& take);
