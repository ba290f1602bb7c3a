#include "tools/pty/pty_state.hpp"

struct PtyState::Sessions {};

PtyState::PtyState() : sessions_(std::make_unique<Sessions>()) {}
PtyState::~PtyState() = default;
