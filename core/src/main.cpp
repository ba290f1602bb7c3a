// Entry: everything happens in run().
#include "shell/gtk/run.hpp"

int main(int argc, char** argv) { return run(argc, argv); }
