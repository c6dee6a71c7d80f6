// Links one layer's whole library with the layers below it (see the link
// checks in CMakeLists.txt): it only has to link, it is never run.
int main() { return 0; }
