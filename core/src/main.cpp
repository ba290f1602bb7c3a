// Entry: everything happens in run().
#include "shell/run.hpp"

int main(int argc, char** argv) { return run(argc, argv); }
