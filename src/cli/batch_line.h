#pragma once
// One line of a batch file: the arguments of one command, written as on the
// command line without the program's name.
//
// A line is either words quoted as a POSIX shell quotes them, with nothing
// expanded (no variables, globs, tildes, substitutions, operators), or, when
// its first non-blank character is "[", a JSON array of strings. Blank lines
// and lines whose first non-blank character is "#" are passed over.
//
// Error texts are one line and never repeat the line's text (it may hold a
// secret after -k). Columns count characters from 1, each byte that is not
// valid UTF-8 counting as one; JSON elements are counted from 1 too.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace xfr::cli {

// One line of a batch: the arguments of one command, a line to pass over
// (blank, or a comment), or why the line cannot be read.
struct BatchLine {
  enum class Kind { kCommand, kSkip, kBad } kind = Kind::kSkip;
  std::vector<std::string> args;  // kCommand
  std::string error;              // kBad: one line, says what is wrong and where (column)
};

inline constexpr size_t kMaxBatchLineBytes = size_t{1} << 20;  // 1 MiB

// `line` comes without its line feed; a final carriage return (a file written
// on Windows) is dropped. Words are split at unquoted spaces and tabs; '...'
// keeps everything; "..." keeps everything but \" \\ \$ \`, which stand for
// the second character; an unquoted backslash keeps the next character;
// adjacent parts join into one word, and '' or "" is an empty word. An
// unquoted "#" that begins a word ends the words, as in the shell; inside a
// word it is an ordinary character.
//
// Bad: a NUL byte anywhere (even in a comment), a line over
// kMaxBatchLineBytes, a quote left open, a backslash ending the line, a JSON
// array that is malformed, empty, followed by anything but blanks, or holding
// an element that is not a string or a string holding a NUL character.
BatchLine ReadBatchLine(std::string_view line);

}  // namespace xfr::cli
