#pragma once
// Runs a piece of a test in a forked child, for what must not touch the test
// process itself: a kill, a file size limit, a mount namespace, another user.
#include <functional>
#include <string>

// The text `body` answered in the child, or how the child ended when it did not.
std::string in_child(const std::function<std::string()>& body);
