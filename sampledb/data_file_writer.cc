// The direct writer of a data file (data_file_writer.h).
#include "sampledb/data_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/le.h"
#include "engine/store_format.h"
#include "varrec/section_layout.h"

namespace sampledb {

// Writes a data file front to back through one zeroed buffer, its header last. Open or Create must
// come first and reserves the header's place; each Slot call then hands out the next slot for the
// caller to fill, and Drain sends the buffer out when the next slot does not fit. Finish writes
// the rest, puts the real header over the zeros and closes the file. PutChain sits on top of Slot
// and spreads one record over consecutive slots.
DataFileWriter::DataFileWriter(std::string name, uint32_t slotSize)
    : name_(std::move(name)), slot_(slotSize) {}

DataFileWriter::~DataFileWriter() {
  if (fd_ >= 0) close(fd_);
}

bool DataFileWriter::Open(std::string* error) { return Start(O_WRONLY | O_TRUNC, error); }

bool DataFileWriter::Create(std::string* error) {
  return Start(O_WRONLY | O_CREAT | O_TRUNC, error);
}

bool DataFileWriter::Start(int flags, std::string* error) {
  fd_ = open(name_.c_str(), flags, 0666);
  if (fd_ < 0) return Fail(error, "cannot open ");
  buffer_.assign(kBlock, 0);
  used_ = slot_;  // room for the header, written as zeros, filled at the end
  return true;
}

// The pointer leads into buffer_ and is good only until the next call, which may drain and zero
// the buffer. ok is touched only on failure, so the caller sets it to true beforehand.
uint8_t* DataFileWriter::Slot(std::string* error, bool* ok) {
  if (used_ + slot_ > buffer_.size() && !Drain(error)) {
    *ok = false;
    return nullptr;
  }
  uint8_t* at = buffer_.data() + used_;
  used_ += slot_;
  ++slots_;
  return at;
}

bool DataFileWriter::Finish(int32_t freeHead, int32_t freeCount, int32_t keyCount,
                            std::string* error) {
  // Even when no slot was handed out, this writes the zeros that hold the header's place.
  if (!Drain(error)) return false;
  std::vector<uint8_t> header(slot_, 0);
  engine::PutI32(&header[engine::kImageFreeHeadAt], freeHead);
  engine::PutI32(&header[engine::kImageFreeCountAt], freeCount);
  engine::PutI32(&header[engine::kUsedCountAt], static_cast<int32_t>(slots_));
  engine::PutU32(&header[engine::kSlotSizeAt], slot_);
  engine::PutI32(&header[engine::kKeyCountAt], keyCount);
  // The finished file still carries this mark; the writer never clears it.
  header[engine::kNotClosedAt] = engine::kNotClosedSet;
  if (pwrite(fd_, header.data(), slot_, 0) != static_cast<ssize_t>(slot_)) {
    return Fail(error, "cannot write ");
  }
  if (close(fd_) != 0) {
    // Forgotten after a failed close too, so that the destructor does not close the same
    // descriptor number again.
    fd_ = -1;
    return Fail(error, "cannot close ");
  }
  fd_ = -1;
  return true;
}

bool DataFileWriter::Drain(std::string* error) {
  size_t done = 0;
  while (done < used_) {
    const ssize_t n = write(fd_, buffer_.data() + done, used_ - done);
    if (n <= 0) return Fail(error, "cannot write ");
    done += static_cast<size_t>(n);
  }
  used_ = 0;
  // Slot hands out space without clearing it, so without this a caller's unwritten bytes would
  // show data of earlier slots.
  std::memset(buffer_.data(), 0, buffer_.size());
  return true;
}

bool DataFileWriter::Fail(std::string* error, const char* what) {
  *error = what + name_ + ": " + std::strerror(errno);
  return false;
}

bool PutChain(DataFileWriter& out, const uint8_t* record, uint32_t length, std::string* error) {
  const uint32_t s = out.slotSize();
  uint32_t at = 0;
  bool first = true, ok = true;
  // The first round runs even for length 0, which gives a single head section with count 0 and
  // next 0.
  while (first || at < length) {
    uint8_t* slot = out.Slot(error, &ok);
    if (!ok) return false;
    const uint32_t room = first ? varrec::HeadRoom(s) : varrec::ContinuationRoom(s);
    // With a room of 50 in the head and 60 in a continuation, for example, 130 bytes would be
    // split into 50, 60 and 20.
    const uint32_t take = std::min(room, length - at);
    if (first) {
      std::memcpy(slot + varrec::kHeadDataOffset, record + at, take);
    } else {
      slot[0] = varrec::kContinuationMarker;
      std::memcpy(slot + varrec::kContinuationDataOffset, record + at, take);
    }
    at += take;
    varrec::SetSectionCount(slot, s, static_cast<uint16_t>(take));
    // The continuation, when there is one, is the next slot.
    varrec::SetSectionNext(slot, s, at < length ? out.next() : 0);
    first = false;
  }
  return true;
}

}  // namespace sampledb
