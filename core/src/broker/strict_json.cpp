#include "broker/strict_json.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "text/json.hpp"

namespace {

// The keys of the objects open at one moment, in one arena: an object's keys
// follow those of the objects around it, and go when it closes. Repeats are
// looked for when an object closes, by sorting its keys. Offsets are 32-bit, as
// the text is shorter than 4 GiB (parse refuses a longer one): a file of nothing
// but nested objects costs about 17 bytes per object.
class OpenObjectKeys {
 public:
  void open() {
    frames_.push_back({static_cast<std::uint32_t>(spans_.size()), static_cast<std::uint32_t>(arena_.size())});
  }

  void add(std::string_view key) {
    spans_.push_back({static_cast<std::uint32_t>(arena_.size()), static_cast<std::uint32_t>(key.size())});
    arena_.append(key);
  }

  // Closes the innermost object; false when it repeated a key.
  bool close() {
    const Frame frame = frames_.back();
    frames_.pop_back();
    const auto first = spans_.begin() + static_cast<std::ptrdiff_t>(frame.first_span);
    bool repeated = false;
    if (spans_.end() - first > 1) {
      const auto text = [this](const Span& s) { return std::string_view(arena_).substr(s.offset, s.size); };
      std::sort(first, spans_.end(), [&](const Span& a, const Span& b) { return text(a) < text(b); });
      repeated = std::adjacent_find(first, spans_.end(),
                                    [&](const Span& a, const Span& b) { return text(a) == text(b); }) != spans_.end();
    }
    spans_.erase(first, spans_.end());
    arena_.resize(frame.arena_size);
    return !repeated;
  }

 private:
  struct Span {
    std::uint32_t offset;
    std::uint32_t size;
  };
  struct Frame {
    std::uint32_t first_span;
    std::uint32_t arena_size;
  };
  std::string arena_;
  std::vector<Span> spans_;
  std::vector<Frame> frames_;
};

// Takes the parser's tokens and follows the one shape that is accepted: a record,
// or an array of records. Any token that does not fit answers false, which ends
// the parse at once.
class RecordReader {
 public:
  using Take = std::function<void(std::vector<FieldValue>&)>;

  RecordReader(const RecordShape& shape, const Take* take_each)
      : shape_(shape), take_each_(take_each), fields_(shape.keys.size()) {}

  bool finished() const { return where_ == Where::Done; }
  std::vector<FieldValue>& fields() { return fields_; }

  // The parser's events (nlohmann::json's SAX interface).
  bool null() { return scalar(Token::Null); }
  bool boolean(bool value) {
    flag_ = value;
    return scalar(Token::Flag);
  }
  bool number_integer(Json::number_integer_t) { return scalar(Token::Other); }
  bool number_unsigned(Json::number_unsigned_t) { return scalar(Token::Other); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return scalar(Token::Other); }
  bool binary(Json::binary_t&) { return false; }
  bool string(Json::string_t& value) {
    text_ = &value;
    return scalar(Token::Text);
  }

  bool start_object(std::size_t) {
    switch (where_) {
      case Where::Top:
        if (take_each_) return false;
        return begin_record_object();
      case Where::List:
        return begin_record_object();
      case Where::RecordObject:
      case Where::RecordArray: {
        const auto field = value_field();
        if (!field) return false;
        if (*field == kIgnored) return begin_skip(true);
        if (shape_.kinds[*field] != FieldKind::Access) return false;
        access_parent_ = where_;
        access_field_ = *field;
        access_word_.reset();
        access_null_ = false;
        where_ = Where::AccessObject;
        return true;
      }
      case Where::Skipping:
        keys_.open();
        ++skip_depth_;
        return true;
      case Where::AccessObject:
      case Where::Done:
        return false;
    }
    return false;
  }

  bool key(Json::string_t& key) {
    switch (where_) {
      case Where::RecordObject: {
        keys_.add(key);
        pending_ = kIgnored;
        for (std::size_t i = 0; i < shape_.keys.size(); ++i) {
          if (key != shape_.keys[i]) continue;
          if (seen_ & bit(i)) return false;  // the repeated key, found before the object closes
          pending_ = i;
        }
        return true;
      }
      case Where::Skipping:
        keys_.add(key);
        return true;
      case Where::AccessObject:
        if (access_word_) return false;  // a second key
        access_word_ = access_from_json_word(key);
        return access_word_.has_value();
      default:
        return false;
    }
  }

  bool end_object() {
    switch (where_) {
      case Where::RecordObject:
        if (!keys_.close() || seen_ != all_seen()) return false;
        return end_record();
      case Where::Skipping:
        if (!keys_.close()) return false;
        return end_skipped_container();
      case Where::AccessObject:
        if (!access_word_ || !access_null_) return false;
        fields_[access_field_].access = *access_word_;
        where_ = access_parent_;
        if (where_ == Where::RecordObject) seen_ |= bit(access_field_);
        return true;
      default:
        return false;
    }
  }

  bool start_array(std::size_t) {
    switch (where_) {
      case Where::Top:
        if (take_each_) {
          where_ = Where::List;
          return true;
        }
        return begin_record_array();
      case Where::List:
        return begin_record_array();
      case Where::RecordObject:
      case Where::RecordArray: {
        const auto field = value_field();
        return field && *field == kIgnored && begin_skip(false);
      }
      case Where::Skipping:
        ++skip_depth_;
        return true;
      default:
        return false;
    }
  }

  bool end_array() {
    switch (where_) {
      case Where::List:
        where_ = Where::Done;
        return true;
      case Where::RecordArray:
        if (next_ != shape_.keys.size()) return false;
        return end_record();
      case Where::Skipping:
        return end_skipped_container();
      default:
        return false;
    }
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  enum class Where { Top, List, RecordObject, RecordArray, AccessObject, Skipping, Done };
  enum class Token { Null, Flag, Text, Other };
  static constexpr std::size_t kIgnored = SIZE_MAX;

  static std::uint64_t bit(std::size_t i) { return std::uint64_t{1} << i; }
  std::uint64_t all_seen() const {
    const std::size_t n = shape_.keys.size();
    return n >= 64 ? ~std::uint64_t{0} : bit(n) - 1;
  }

  bool begin_record_object() {
    keys_.open();
    seen_ = 0;
    pending_ = kIgnored;
    where_ = Where::RecordObject;
    return true;
  }

  bool begin_record_array() {
    next_ = 0;
    where_ = Where::RecordArray;
    return true;
  }

  bool end_record() {
    if (!take_each_) {
      where_ = Where::Done;
      return true;
    }
    (*take_each_)(fields_);
    fields_.assign(shape_.keys.size(), FieldValue{});
    where_ = Where::List;
    return true;
  }

  // The field the value that starts now belongs to (kIgnored for an ignored key's value); none when it has none.
  std::optional<std::size_t> value_field() {
    if (where_ == Where::RecordObject) return std::exchange(pending_, kIgnored);
    if (next_ >= shape_.keys.size()) return std::nullopt;  // one value too many
    return next_++;
  }

  bool begin_skip(bool object) {
    if (object) keys_.open();
    skip_depth_ = 1;
    where_ = Where::Skipping;
    return true;
  }

  bool end_skipped_container() {
    if (--skip_depth_ == 0) where_ = Where::RecordObject;
    return true;
  }

  bool scalar(Token token) {
    switch (where_) {
      case Where::Skipping:
        return true;
      case Where::AccessObject:
        if (token != Token::Null || !access_word_ || access_null_) return false;
        access_null_ = true;
        return true;
      case Where::RecordObject:
      case Where::RecordArray: {
        const bool in_object = where_ == Where::RecordObject;
        const auto field = value_field();
        if (!field) return false;
        if (*field == kIgnored) return true;
        FieldValue& value = fields_[*field];
        switch (shape_.kinds[*field]) {
          case FieldKind::Text:
            if (token != Token::Text) return false;
            value.text = std::move(*text_);
            break;
          case FieldKind::Flag:
            if (token != Token::Flag) return false;
            value.flag = flag_;
            break;
          case FieldKind::Access: {
            if (token != Token::Text) return false;
            const auto access = access_from_json_word(*text_);
            if (!access) return false;
            value.access = *access;
            break;
          }
        }
        if (in_object) seen_ |= bit(*field);
        return true;
      }
      default:
        return false;
    }
  }

  const RecordShape& shape_;
  const Take* take_each_;
  std::vector<FieldValue> fields_;
  Where where_ = Where::Top;
  OpenObjectKeys keys_;

  std::uint64_t seen_ = 0;          // fields set in the record object
  std::size_t pending_ = kIgnored;  // the field of the key just read in the record object
  std::size_t next_ = 0;            // the next field of the record array
  std::size_t skip_depth_ = 0;      // containers open inside an ignored value

  Where access_parent_ = Where::RecordObject;
  std::size_t access_field_ = 0;
  std::optional<Access> access_word_;
  bool access_null_ = false;

  bool flag_ = false;
  Json::string_t* text_ = nullptr;
};

bool parse(std::string_view text, RecordReader& reader) {
  // The parser would skip a byte-order mark silently; the files never carry one.
  if (text.starts_with("\xEF\xBB\xBF")) return false;
  // The parser takes a NUL byte for the end of the input and would accept the value
  // before it; the files never hold one, so the text is unreadable instead.
  if (text.find('\0') != std::string_view::npos) return false;
  // Far beyond any file the broker reads (grants.json stops at 16 MiB).
  if (text.size() > UINT32_MAX) return false;
  return Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json, /*strict=*/true) &&
         reader.finished();
}

}  // namespace

std::optional<std::vector<FieldValue>> read_strict_record(std::string_view text, const RecordShape& shape) {
  RecordReader reader(shape, nullptr);
  if (!parse(text, reader)) return std::nullopt;
  return std::move(reader.fields());
}

bool read_strict_record_list(std::string_view text, const RecordShape& shape,
                             const std::function<void(std::vector<FieldValue>&)>& take) {
  RecordReader reader(shape, &take);
  return parse(text, reader);
}
