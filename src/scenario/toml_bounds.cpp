// Bounds on TOML text checked before it reaches the parser. The parser
// builds one nested table per part of a dotted key and recurses through
// them, so a key of tens of thousands of parts exhausts the stack; no file
// of this program needs more than a few parts or more than a few kilobytes.
#include <string>
#include <vector>

#include "plantsim/input_error.h"
#include "toml_reader.h"

namespace plantsim::toml_reading {

namespace {

// Skips a string starting at text[i] (a quote); returns the index after it
// and counts the lines it spans.
size_t skip_string(const std::string& text, size_t i, long& line) {
  const char q = text[i];
  const bool multi = text.compare(i, 3, std::string(3, q)) == 0;
  const size_t open = multi ? 3 : 1;
  for (size_t j = i + open; j < text.size(); ++j) {
    if (text[j] == '\n') {
      if (!multi) return j;  // a syntax error the parser reports
      ++line;
    }
    if (q == '"' && text[j] == '\\') {
      if (j + 1 < text.size() && text[j + 1] == '\n') ++line;
      ++j;
      continue;
    }
    if (text[j] == q && (!multi || text.compare(j, 3, std::string(3, q)) == 0)) return j + open;
  }
  return text.size();
}

}  // namespace

void check_bounds(const std::string& text, const std::string& file) {
  if (text.size() > kMaxTextBytes)
    throw InputError(file, 0, "(file)",
                     "is longer than " + std::to_string(kMaxTextBytes) +
                         " bytes, the most a scenario or grid file may hold");
  std::vector<char> open;  // '[' arrays and '{' inline tables of the value being read
  bool in_key = true;      // reading a key (or a [table] header) rather than a value
  bool header = false;     // inside a [table] or [[array]] header
  long parts = 1;
  long line = 1;
  auto too_deep = [&](const char* what, long limit) {
    throw InputError(file, line, "(syntax)",
                     std::string(what) + " deeper than " + std::to_string(limit) + " levels");
  };
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      i = skip_string(text, i, line);
      continue;
    }
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (c == '\n') {
      ++line;
      if (open.empty()) in_key = true, header = false, parts = 1;
    } else if (in_key) {
      if (c == '.' && ++parts > kMaxKeyParts) too_deep("a dotted key is", kMaxKeyParts);
      if (c == '[' && open.empty()) header = true;
      if (c == ']' && header) in_key = false;
      if (c == '=' && !header) in_key = false, parts = 1;
    } else if (c == '[' || c == '{') {
      if (open.size() >= kMaxNesting) too_deep("arrays and inline tables are nested", kMaxNesting);
      open.push_back(c);
      if (c == '{') in_key = true, parts = 1;
    } else if ((c == ']' || c == '}') && !open.empty()) {
      open.pop_back();
    } else if (c == ',' && !open.empty() && open.back() == '{') {
      in_key = true, parts = 1;
    }
    ++i;
  }
}

}  // namespace plantsim::toml_reading
