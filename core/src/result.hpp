#pragma once
// Errors cross module boundaries as values: a Korean (or system) text.
#include <expected>
#include <string>

template <class T>
using Result = std::expected<T, std::string>;

using Unexpected = std::unexpected<std::string>;

inline Unexpected fail(std::string text) { return Unexpected(std::move(text)); }
