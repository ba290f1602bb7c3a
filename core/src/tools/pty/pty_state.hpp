#pragma once
// The terminal sessions by alias.
#include <memory>

class PtyState {
 public:
  PtyState();
  ~PtyState();
  PtyState(const PtyState&) = delete;
  PtyState& operator=(const PtyState&) = delete;

 private:
  struct Sessions;
  std::unique_ptr<Sessions> sessions_;
};
