#pragma once
// Which server addresses the program may talk to: https anywhere, plain http
// only to this machine's loopback name or address.
#include <string>
#include <string_view>

#include "result.hpp"

inline constexpr std::string_view kAddressRefused = "https 주소만 씁니다(개발용 localhost 는 예외).";

// The normalised address (white space and trailing '/' removed), or kAddressRefused.
Result<std::string> normalise_server_address(std::string_view text);
