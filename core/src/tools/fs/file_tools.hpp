#pragma once
// Listing, reading and writing inside approved folders. Each operation asks the
// broker about the requested path, records that decision, and then works only on
// the resolved path it carries. The session gate is the caller's business.
#include <string>
#include <string_view>

#include "result.hpp"
#include "tools/fs/file_records.hpp"

class Broker;

Result<ListResult> list_folder(Broker& broker, std::string_view path);
Result<ReadResult> read_text_file(Broker& broker, std::string_view path);
// The resolved path written to.
Result<std::string> write_text_file(Broker& broker, std::string_view path, std::string_view content);

// Length of the longest prefix of `bytes` that is valid UTF-8 as a whole.
std::size_t valid_utf8_prefix(std::string_view bytes);
