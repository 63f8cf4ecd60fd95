// Runs a command script (script.h) on a new session natively and prints its
// output: the reference that the WebAssembly module is compared with.
//   console_script SCRIPT_FILE
//   console_script --lesson SCENARIO_FILE   runs a lesson (lesson.h) to its
//     end, prints its CSV and writes its notes, in order, to stderr
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "lesson.h"
#include "script.h"

int main(int argc, char** argv) {
  const bool lesson = argc == 3 && std::string(argv[1]) == "--lesson";
  if (argc != 2 && !lesson) {
    std::cerr << "usage: console_script SCRIPT_FILE | --lesson SCENARIO_FILE\n";
    return 2;
  }
  if (lesson) argv[1] = argv[2];
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "console_script: cannot read " << argv[1] << "\n";
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();
  try {
    console::Session s;
    if (lesson) {
      console::Lesson l;
      console::load_lesson(s, l, text.str(), argv[1]);
      for (const std::string& note : console::run_lesson(s, l)) std::cerr << "note: " << note << "\n";
      std::cout << console::csv_text(s);
      return 0;
    }
    std::cout << console::run_script(s, text.str());
  } catch (const std::exception& e) {
    std::cerr << "console_script: " << argv[1] << ": " << e.what() << "\n";
    return 2;
  }
  return 0;
}
