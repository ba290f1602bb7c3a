#pragma once
// The program's start-up: builds the application context on a thread with an
// 8 MiB stack, then builds the shell and runs its event loop on this thread.
// Returns 0 when the window has been closed; start-up failures end the process
// with exit code 101. Arguments: "--automation" (WebDriver tests) and "--server
// URL" (the service address for this run; a refused one exits with status 2).
int run(int argc, char** argv);
