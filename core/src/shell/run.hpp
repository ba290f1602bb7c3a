#pragma once
// The program's start-up: builds the application context on a thread with an
// 8 MiB stack, then builds the shell and runs its event loop on this thread.
// Returns 0 when the window has been closed; start-up failures end the process
// with exit code 101. The only argument read is "--automation" (WebDriver tests).
int run(int argc, char** argv);
