/*
 * Writes a JSON value as text by walking it recursively. append chooses by the type of the value
 * and calls itself for each child with the indent raised by two, adding to the one string that
 * json_text returns. Before it writes a container it asks holds_object whether to spread it over
 * lines. Strings, booleans and whole numbers are left to the JSON library, while doubles are
 * handled here.
 */
#include "text/json.h"

#include <cmath>

#include "plantsim/number_text.h"

namespace plantsim {

namespace {

// Looks through nested arrays and stops at the first object: [[1, 2], [3]] holds none and stays on
// one line, [[{}]] holds one.
bool holds_object(const Json& v) {
  for (const Json& child : v)
    if (child.is_object() || (child.is_array() && holds_object(child))) return true;
  return false;
}

void append_string(std::string& out, const std::string& s) {
  // Bytes that are not UTF-8 become U+FFFD rather than an exception.
  out += Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void append(std::string& out, const Json& v, int indent) {
  switch (v.type()) {
    case Json::value_t::object:
    case Json::value_t::array: {
      const bool object = v.is_object();
      out += object ? '{' : '[';
      const bool lines = holds_object(v);
      const std::string next = "\n" + std::string(std::size_t(indent) + 2, ' ');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        if (lines) out += next;
        else if (!first) out += ' ';
        first = false;
        if (object) {
          append_string(out, it.key());
          out += ": ";
        }
        append(out, it.value(), indent + 2);
      }
      if (lines && !v.empty()) out += "\n" + std::string(std::size_t(indent), ' ');
      out += object ? '}' : ']';
      return;
    }
    case Json::value_t::number_float: {
      const double d = v.get<double>();
      if (!std::isfinite(d)) out += "null";
      else if (d == 0 && std::signbit(d)) out += "-0.0";  // "-0" would read back as the whole number 0
      else append_number(out, d);
      return;
    }
    case Json::value_t::string: append_string(out, v.get_ref<const std::string&>()); return;
    default: out += v.dump(); return;  // null, booleans, whole numbers
  }
}

}  // namespace

std::string json_text(const Json& v, int indent) {
  std::string out;
  append(out, v, indent);
  return out;
}

}  // namespace plantsim
