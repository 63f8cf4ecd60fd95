// Files written whole or not at all: a reader never sees half of one.
//
// A name the user gives for an output is resolved once, before anything is
// written (output_target): "-" is standard output; a symbolic link is
// followed to the file it names, which is then replaced (temporary file
// beside it, then a rename), so the link stays a link; anything that is
// neither a regular file nor a folder (a FIFO, a terminal, /dev/stdout) is
// written straight into, since there is nothing to replace; a folder is
// refused.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

namespace plantsim {

// Where an output named by the user goes.
struct OutputTarget {
  std::string named;      // the name as given ("-": standard output); messages use it
  std::string path;       // the file finally written: a link's target, or named
  std::string write_to;   // opened for writing: path + ".tmp" when replaced, else path ("-": stdout)
  bool replaced = false;  // true: a regular file (or none yet), written to write_to, then renamed to path
  bool is_stdout = false; // true: the output is this process's standard output
};

// Resolves a name as described above. Throws std::invalid_argument naming
// it when it is a folder, when a replaced file's folder does not exist, or
// when the links loop.
OutputTarget output_target(const std::string& named);

// After the contents went to t.write_to: renames it to t.path when the
// target is replaced (nothing to do otherwise). Throws std::runtime_error.
void complete_output(const OutputTarget& t);

// Removes the temporary file of a replaced target (after a failure or an
// interruption); never throws.
void abandon_output(const OutputTarget& t);

// Writes text to the output named path (see output_target): a regular file
// is either the old one or the complete new one. Throws std::runtime_error
// naming path and the reason (std::invalid_argument for a folder).
void write_file_atomically(const std::string& path, const std::string& text);

// Thrown when another writer (another process, or another writer in this
// one) is writing the file this one was about to write; names the file.
class OutputBusy : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Opens path for writing as its only writer, and returns the descriptor,
// which holds the claim until it is closed. A regular file (created when
// missing) is opened without truncating, locked (flock, exclusive, not
// waiting), then emptied, so a second writer of one name is refused
// (OutputBusy) before it can harm the first one's bytes. A symbolic link at
// path is never followed to a file. When path is the user's own name
// (shown_as equal to path), a FIFO or a device (or a link to one,
// /dev/stdout) is written straight into: there is nothing to claim. Any
// other path is a temporary name (shown_as, when given, is the user's name
// it stands for; messages name it), which must be a regular file of its
// folder. Throws std::runtime_error, std::invalid_argument for a refused
// name.
int open_for_writing(const std::string& path, const std::string& shown_as = "");

// The same, as a stream (closing it lets go of the claim).
std::FILE* open_stream_for_writing(const std::string& path, const std::string& shown_as = "");

// Renames from to to; throws std::runtime_error naming both paths when it fails.
void rename_file(const std::string& from, const std::string& to);

}  // namespace plantsim
