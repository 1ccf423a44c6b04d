// The message file and the message list of the application layer: loading
// a message file (two title lines, then numbered message lines), finding a
// message, and formatting a recorded error into one line for the operator.
//
// Message file: a DOS text file "<base name>.err" in the current directory.
//   line 1, line 2   the title lines (trimmed of blanks)
//   further lines    trimmed; empty ones are skipped. Characters 1..3 are
//                    the message number (three digits, leading zeros),
//                    characters 4.. the text (usually starting with the
//                    blank after the number). At most 255 characters a line.
// Placeholders in a text, each filled at its first occurrence only:
//   "^^^" the caller's name, "^e^" the packed error in signed decimal,
//   "^i^" the error detail text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "appdb/errors.h"

namespace appdb {

constexpr uint8_t OpenRetries = 20;
constexpr size_t kMaxFormattedMessage = 76;
inline constexpr std::string_view kMessageFileExtension = ".err";
inline constexpr std::string_view kVoErrorsVersion = "1.01";

// One entry of MessageList, held in the emulated heap. text is the far
// reference of a heap copy of exactly the text's length (a length byte and
// the characters); next is the far reference of the following entry.
struct MessageEntry {
  uint8_t number = 0;
  uint32_t text = 0;
  uint32_t next = 0;
};

// Program-wide state of the message file.
struct MessageState {
  uint32_t head = 0;    // first MessageEntry (far reference); 0 = empty list
  uint32_t tail = 0;    // last entry, for appending in file order
  uint32_t title1 = 0;  // heap copies of the title lines; 0 = none
  uint32_t title2 = 0;
  // Where the message file is looked for when the current directory has
  // none (the installed data directory); empty: nowhere else. The program
  // named in the line that says where it looked.
  std::string installedDirectory;
  std::string programName;
};
extern MessageState Messages;

// Opens "<base name trimmed>.err" (up to 20 tries), reads the titles and
// every message line into MessageList. When the current directory has no
// such file (DOS error 2), the file of Messages.installedDirectory is
// opened instead. A file that does not open clears the screen, prints the
// three lines of the failure (with the error of the current directory's
// file) and ends through FatalStop with the DOS error number; when neither
// place has the file, a line on standard error names both places first. A
// read error ends with the runtime's report.
void LoadMessages(std::string_view baseName);
// Releases the titles and every entry; the list is empty afterwards.
void FreeMessages();
// The first entry with that number, or nil.
const MessageEntry* FindMessage(uint8_t number);
std::string MessageText(const MessageEntry* entry);
// Title line 1 or 2; empty when there is none.
std::string TitleLine(int which);

// The one-line text for error (at most 76 characters).
std::string FormatMessage(PackedError error, std::string_view name);

}  // namespace appdb
