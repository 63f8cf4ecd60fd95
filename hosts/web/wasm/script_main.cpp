// Runs a command script (script.h) on a new session natively and prints its
// output: the reference that the WebAssembly module is compared with.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>

#include "script.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: console_script SCRIPT_FILE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "console_script: cannot read " << argv[1] << "\n";
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();
  try {
    console::Session s;
    std::cout << console::run_script(s, text.str());
  } catch (const std::exception& e) {
    std::cerr << "console_script: " << argv[1] << ": " << e.what() << "\n";
    return 2;
  }
  return 0;
}
