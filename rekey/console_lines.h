// The fix program's lines on the console (standard output). The converters'
// progress marks are printed without a line end; the program's own lines
// (its failure lines, a converter's note) end that line first, where they
// need a line of their own.
#pragma once

#include <string_view>

namespace rekey {

// A progress mark was printed and no line end has followed it yet.
extern bool ProgressLineOpen;

// Prints mark without a line end.
void WriteProgressMark(std::string_view mark);
// Prints text and a line end: the line of progress marks, if one was open,
// is ended.
void WriteFixLine(std::string_view text = {});

}  // namespace rekey
