#pragma once
// The one connection to the assistant service: HTTP client, address, account, token.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "result.hpp"

class NetClient {
 public:
  // Builds the HTTP client; the error text when it cannot be built.
  static Result<NetClient> create();

  NetClient(NetClient&&) noexcept;
  NetClient& operator=(NetClient&&) noexcept;
  ~NetClient();

  std::string base() const;
  std::optional<std::string> who() const;

 private:
  struct State;
  explicit NetClient(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};
