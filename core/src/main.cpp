// Entry: everything happens in run().
int main() { return 0; }
