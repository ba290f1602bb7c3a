#pragma once
// Errors cross module boundaries as values: a Korean (or system) text.
#include <expected>
#include <string>
#include <utility>

template <class T>
using Result = std::expected<T, std::string>;

using Unexpected = std::unexpected<std::string>;

inline Unexpected fail(std::string text) { return Unexpected(std::move(text)); }

// Declares `name` as the std::expected of `expr` and returns its error, of
// whatever type, from the enclosing function when it failed; `*name` is the
// value from there on. Two statements: write it as a statement of its own,
// never as an if's body.
#define KELMO_TRY(name, expr) \
  auto name = (expr);         \
  if (!name) return std::unexpected(std::move(name).error())
