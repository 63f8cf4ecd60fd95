// The library's JSON documents: built as values of the JSON library
// (nlohmann::ordered_json, members in the order they are set) and written by
// json_text, the one writer of the library's JSON.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace plantsim {

using Json = nlohmann::ordered_json;

// The text of v. A container that holds an object, at any depth, is written
// one member or element a line, indented two spaces a level beyond
// `indent`; every other container on one line, with ", " and ": " between
// its parts. Strings are escaped by the JSON library, numbers written by
// number_text (plantsim/number_text.h), so that each reads back to its
// bits (-0 as "-0.0", which a reader takes for a double); a number that is
// not finite becomes null, as JSON has no text for it. No newline at the end.
std::string json_text(const Json& v, int indent = 0);

// value when `has`, else null (a field that does not apply to this run).
template <class T>
Json or_null(bool has, const T& value) {
  return has ? Json(value) : Json(nullptr);
}

}  // namespace plantsim
