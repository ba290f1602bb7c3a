#pragma once
// The research scan: a breadth-first walk over every folder approved for reading,
// collecting the lines that hold a phrase and flagging lines that read like
// instructions planted for the assistant. Runs on the caller's thread, with
// folders listed and files read ahead on a second one.
#include <string>
#include <string_view>

#include "result.hpp"
#include "tools/research/line_search.hpp"
#include "tools/research/search_records.hpp"

class Broker;

Result<SearchResult> scan_folders(Broker& broker, std::string_view query);

// The message for the assistant, built from a finished scan's other fields.
std::string scan_message(const SearchResult& result);
