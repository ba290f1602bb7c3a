#pragma once
// A grant's flags as the user and the assistant read them.
#include <string>

#include "broker/grant.hpp"

// "읽기 허용 · 쓰기 없음 · 실행 없음": each flag 허용 when set, 없음 when not.
std::string flags_text(const Grant& grant);
