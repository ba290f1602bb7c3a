#pragma once
// The research scan: a breadth-first walk over every folder approved for reading,
// collecting the lines that hold a phrase and flagging lines that read like
// instructions planted for the assistant. Runs to the end on the caller's thread.
#include <string>
#include <string_view>

#include "result.hpp"
#include "tools/research/search_records.hpp"

class App;

Result<SearchResult> scan_folders(App& app, std::string_view query);

// A line with white space trimmed at both ends, cut to SCAN_SNIPPET_CHARS characters.
std::string scan_snippet(std::string_view line);
// Full Unicode lower case, with a short cut for ASCII text.
std::string lower_for_match(std::string_view text);
// The message for the assistant, built from a finished scan's other fields.
std::string scan_message(const SearchResult& result);
