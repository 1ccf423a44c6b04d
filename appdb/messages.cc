// The message file of the application layer: LoadMessages with its open
// retries, the message list in the emulated heap, FindMessage,
// FormatMessage with its three placeholders, and FreeMessages.
#include "appdb/messages.h"

#include <unistd.h>

#include <string>

#include "appdb/trim_blanks.h"
#include "platform/alternate_screen.h"
#include "platform/console.h"
#include "platform/dos_calls.h"
#include "platform/exit_chain.h"
#include "platform/heap.h"
#include "platform/status_line.h"
#include "platform/text_file.h"

namespace appdb {

MessageState Messages;

namespace {

constexpr size_t kMaxText = 255;
constexpr size_t kNumberFieldWidth = 3;
inline constexpr std::string_view kNamePlaceholder = "^^^";
inline constexpr std::string_view kErrorPlaceholder = "^e^";
inline constexpr std::string_view kDetailPlaceholder = "^i^";

// A heap copy of a text: its length byte, then exactly its characters.
// Returns 0 when the heap cannot hold it.
uint32_t NewHeapText(std::string_view text) {
  const size_t length = text.size() < kMaxText ? text.size() : kMaxText;
  auto* p = static_cast<uint8_t*>(platform::GetMem(static_cast<uint32_t>(length + 1)));
  if (p == nullptr) return 0;
  p[0] = static_cast<uint8_t>(length);
  for (size_t i = 0; i < length; ++i) p[1 + i] = static_cast<uint8_t>(text[i]);
  return platform::FarRef(p);
}

std::string HeapText(uint32_t ref) {
  if (ref == 0) return {};
  const auto* p = platform::FarAs<const uint8_t>(ref);
  return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

void FreeHeapText(uint32_t* ref) {
  if (*ref == 0) return;
  auto* p = platform::FarAs<uint8_t>(*ref);
  platform::FreeMem(p, static_cast<uint32_t>(p[0]) + 1);
  *ref = 0;
}

// The end-of-file test; a read error it meets ends the program with the
// runtime's own report.
bool AtEndOfFile(platform::TextFile& file) {
  const bool atEnd = file.Eof();
  const int error = file.IoResult();
  if (error != platform::kIoOk) platform::RuntimeError(error);
  return atEnd;
}

// Reads one line; an empty line at the end of the file. A read error ends
// the program with the runtime's own report.
std::string ReadMessageLine(platform::TextFile& file) {
  if (AtEndOfFile(file)) return {};
  std::string line = file.ReadLine();
  const int error = file.IoResult();
  if (error != platform::kIoOk) platform::RuntimeError(error);
  return line;
}

// The number field as a decimal number (an optional sign, then digits). A
// field that is not one gives the position (from 1) of the first character
// that cannot belong to a number.
int32_t NumberFieldValue(std::string_view field) {
  size_t i = 0;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  if (i == field.size()) return static_cast<int32_t>(i + 1);
  int32_t value = 0;
  for (; i < field.size(); ++i) {
    if (field[i] < '0' || field[i] > '9') return static_cast<int32_t>(i + 1);
    value = value * 10 + (field[i] - '0');
  }
  return negative ? -value : value;
}

// Appends one entry to MessageList. When the heap cannot hold the entry or
// its text, the line is dropped (its number then reads as not found).
void AppendMessage(uint8_t number, std::string_view text) {
  uint32_t textRef = NewHeapText(text);
  if (textRef == 0) return;
  auto* entry = platform::HeapNew<MessageEntry>();
  if (entry == nullptr) {
    FreeHeapText(&textRef);
    return;
  }
  entry->number = number;
  entry->text = textRef;
  entry->next = 0;
  const uint32_t ref = platform::FarRef(entry);
  if (Messages.tail == 0) {
    Messages.head = ref;
  } else {
    platform::FarAs<MessageEntry>(Messages.tail)->next = ref;
  }
  Messages.tail = ref;
}

// Fills the first occurrence of placeholder: the characters before it, a
// blank, the value without surrounding blanks, a blank, the characters
// after it; cut to 255 characters.
void FillPlaceholder(std::string& text, std::string_view placeholder, std::string_view value) {
  const size_t p = text.find(placeholder);
  if (p == std::string::npos) return;
  std::string filled = text.substr(0, p);
  filled += ' ';
  filled += TrimBlanks(value);
  filled += ' ';
  filled += text.substr(p + placeholder.size());
  if (filled.size() > kMaxText) filled.resize(kMaxText);
  text = std::move(filled);
}

// Opens the message file for reading, up to OpenRetries tries; answers
// the I/O error of the last one (0: open).
int OpenMessageFile(platform::TextFile* file, const std::string& name) {
  file->Assign(name);
  int error = 0;
  for (int attempt = 0; attempt < OpenRetries; ++attempt) {
    file->Reset();
    error = file->IoResult();
    if (error == platform::kIoOk) break;
  }
  return error;
}

}  // namespace

void LoadMessages(std::string_view baseName) {
  const std::string fileName =
      std::string(TrimBlanks(baseName)) + std::string(kMessageFileExtension);
  platform::TextFile file;
  int error = OpenMessageFile(&file, fileName);
  std::string looked;  // where it was looked for, when neither place has it
  if (error == platform::kDosFileNotFound && !Messages.installedDirectory.empty()) {
    const std::string installed = Messages.installedDirectory + "/" + fileName;
    if (OpenMessageFile(&file, installed) == platform::kIoOk) {
      error = platform::kIoOk;
    } else {
      char here[4096];
      const std::string current = ::getcwd(here, sizeof here) != nullptr ? here : ".";
      looked = Messages.programName + ": " + fileName + " is in neither the data directory (" +
               current + ") nor the installed data directory (" +
               Messages.installedDirectory + ")\n";
    }
  }
  if (error != platform::kIoOk) {
    platform::ClearScreen();
    const std::string failure = "Error opening error message file " + fileName +
                                "\nError code: " + std::to_string(error) +
                                "\nUnit      : VoErrors " + std::string(kVoErrorsVersion) + "\n";
    platform::Write(failure);
    platform::WriteErrorText(looked);
    // On a terminal the program's screen goes at its end: the failure is
    // shown again on the operator's screen.
    platform::RepeatAfterAlternateScreen(failure + looked);
    FatalStop(static_cast<uint16_t>(error));
  }

  FreeHeapText(&Messages.title1);
  FreeHeapText(&Messages.title2);
  Messages.title1 = NewHeapText(TrimBlanks(ReadMessageLine(file)));
  Messages.title2 = NewHeapText(TrimBlanks(ReadMessageLine(file)));

  bool atEnd = AtEndOfFile(file);
  while (!atEnd) {
    const std::string line(TrimBlanks(ReadMessageLine(file)));
    atEnd = AtEndOfFile(file);
    if (line.empty()) continue;
    const std::string_view field =
        TrimBlanks(std::string_view(line).substr(0, kNumberFieldWidth));
    const int32_t number = NumberFieldValue(field);
    const std::string_view text = line.size() > kNumberFieldWidth
                                      ? std::string_view(line).substr(kNumberFieldWidth)
                                      : std::string_view();
    AppendMessage(static_cast<uint8_t>(number), text);
  }

  for (int attempt = 0; attempt < OpenRetries; ++attempt) {
    file.Close();
    if (file.IoResult() == platform::kIoOk) break;
  }
}

void FreeMessages() {
  FreeHeapText(&Messages.title1);
  FreeHeapText(&Messages.title2);
  uint32_t ref = Messages.head;
  while (ref != 0) {
    auto* entry = platform::FarAs<MessageEntry>(ref);
    ref = entry->next;
    FreeHeapText(&entry->text);
    platform::HeapDelete(entry);
  }
  Messages.head = 0;
  Messages.tail = 0;
}

const MessageEntry* FindMessage(uint8_t number) {
  for (uint32_t ref = Messages.head; ref != 0;) {
    const auto* entry = platform::FarAs<const MessageEntry>(ref);
    if (entry->number == number) return entry;
    ref = entry->next;
  }
  return nullptr;
}

std::string MessageText(const MessageEntry* entry) {
  return entry == nullptr ? std::string() : HeapText(entry->text);
}

std::string TitleLine(int which) {
  return HeapText(which == 1 ? Messages.title1 : which == 2 ? Messages.title2 : 0);
}

std::string FormatMessage(PackedError error, std::string_view name) {
  const uint8_t kind = ErrorKind(error);
  std::string text;
  if (kind == kKindFatal) {
    text = std::string(name) + " Error: " + SignedDecimal(error);
  } else if (const MessageEntry* entry = FindMessage(kind); entry == nullptr) {
    text = "Message number " + std::to_string(kind) + " not found!";
  } else {
    text = MessageText(entry);
    FillPlaceholder(text, kNamePlaceholder, name);
    FillPlaceholder(text, kErrorPlaceholder, SignedDecimal(error));
    FillPlaceholder(text, kDetailPlaceholder, VoErrors.ErrorDetail);
  }
  text = std::string(TrimBlanks(text));
  if (text.size() > kMaxFormattedMessage) text.resize(kMaxFormattedMessage);
  return text;
}

}  // namespace appdb
