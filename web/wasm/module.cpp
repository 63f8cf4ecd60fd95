// The WebAssembly module has no main program: the page calls the functions
// of exports.cpp. An empty main keeps the runtime alive between calls.
int main() { return 0; }
