// Files written whole or not at all: a reader never sees half of one.
#pragma once

#include <string>

namespace plantsim {

// Writes text to path through path + ".tmp" and a rename: path is either
// the old file or the complete new one. Throws std::runtime_error naming the
// file and the reason.
void write_file_atomically(const std::string& path, const std::string& text);

// Renames from to to; throws std::runtime_error naming both paths when it fails.
void rename_file(const std::string& from, const std::string& to);

}  // namespace plantsim
