#pragma once
// The texts of failed exchanges with the service.
#include <string>
#include <string_view>

#include "net/answer_limits.hpp"
#include "net/http_client.hpp"

// The server's JSON "error" string when the body is an object that has one;
// otherwise "서버 오류 ({status text})".
std::string response_error_text(long status, std::string_view body);
// The same for an exchange whose error body was kept up to its limit: a body
// cut at the limit is read as far as it came, one that broke off is not read.
std::string response_error_text(const HttpOutcome& outcome, const LimitedBody& body);

// "서버에 닿지 못했습니다: {}": no answer at all.
std::string unreachable_text(std::string_view cause);
// "응답을 읽지 못했습니다: {}": a 2xx whose body could not be read as JSON.
std::string unreadable_text(std::string_view cause);
// "스트림이 끊겼습니다: {}": a streamed body that broke off.
std::string broken_stream_text(std::string_view cause);
