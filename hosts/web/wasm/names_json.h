// The plant's and the controller's name tables as one JSON document, so the
// page reads the keys, units, descriptions and limits from the same tables
// as the library.
#pragma once

#include <string>

namespace console {

std::string names_json();

}  // namespace console
