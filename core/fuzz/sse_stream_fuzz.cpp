// The event-stream reader gives the same blocks, the same rest and so the same
// events however the bytes are cut into chunks: whole, one byte at a time, or in
// the chunk sizes the input names. No byte is lost or doubled, every block ends
// at its first blank line, and a block's event is the same in either line-end
// form and with or without its closing blank line.
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "net/sse.hpp"

namespace {

struct Cut {
  std::vector<std::string> blocks;
  std::string rest;
};

// Feeds `body` in chunks of the sizes given, cycled; all of it at once when none.
Cut feed(std::string_view body, const std::vector<std::size_t>& sizes) {
  SseBuffer buffer;
  Cut out;
  std::size_t from = 0, turn = 0;
  while (from < body.size()) {
    const std::size_t size = sizes.empty() ? body.size() : sizes[turn++ % sizes.size()];
    buffer.append(body.substr(from, size));
    from += size;
    while (auto block = buffer.next_block()) out.blocks.push_back(std::move(*block));
  }
  out.rest = buffer.take_rest();
  fuzz::require(buffer.pending() == 0, "taking the rest empties the buffer");
  return out;
}

// The length of the first block of `text`: up to and with its first blank line; 0 when none.
std::size_t first_block_length(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    std::size_t j = i;
    if (j > 0 && text[j - 1] == '\r') --j;
    if (j > 0 && text[j - 1] == '\n') return i + 1;
  }
  return 0;
}

// Every CR LF as a lone LF.
std::string lf_form(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::bytes(data, size);
  // The first byte says how many chunk sizes follow (0 to 7), each one byte (1 to 256).
  std::vector<std::size_t> sizes;
  if (!input.empty()) {
    const std::size_t count = static_cast<unsigned char>(input[0]) % 8;
    input.remove_prefix(1);
    for (std::size_t i = 0; i < count && !input.empty(); ++i) {
      sizes.push_back(static_cast<unsigned char>(input[0]) + 1u);
      input.remove_prefix(1);
    }
  }
  const std::string_view body = input;

  const Cut whole = feed(body, {});
  const Cut bytewise = feed(body, {1});
  const Cut chunked = feed(body, sizes);
  fuzz::require(bytewise.blocks == whole.blocks && bytewise.rest == whole.rest, "one byte at a time cuts the same blocks");
  fuzz::require(chunked.blocks == whole.blocks && chunked.rest == whole.rest, "any chunk sizes cut the same blocks");

  std::string joined;
  for (const auto& block : whole.blocks) {
    fuzz::require(first_block_length(block) == block.size(), "a block ends at its first blank line");
    joined += block;
  }
  fuzz::require(first_block_length(whole.rest) == 0, "the rest holds no complete block");
  fuzz::require(joined + whole.rest == body, "blocks and rest are the body, in order");

  // A block reads as the same event in LF form, and without its blank line (as the end of a body).
  for (const auto& block : whole.blocks) {
    const auto event = parse_sse_block(block);
    fuzz::require(parse_sse_block(lf_form(block)) == event, "CR LF and LF line ends give the same event");
    std::string_view open = block;
    open.remove_suffix(open.ends_with("\r\n") ? 2 : 1);
    fuzz::require(parse_sse_block(open) == event, "a block reads the same without its blank line");
  }
  return 0;
}
