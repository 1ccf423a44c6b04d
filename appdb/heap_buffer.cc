// A buffer from the emulated heap (heap_buffer.h).
#include "appdb/heap_buffer.h"

#include "platform/heap.h"

namespace appdb {

// Takes and returns heap blocks, keeping the size beside the pointer because FreeMem needs both.
bool HeapBuffer::Take(uint32_t size) {
  if (platform::MaxAvail() < size) return false;
  void* block = platform::GetMem(size);
  if (block == nullptr) return false;
  data_ = static_cast<uint8_t*>(block);
  size_ = size;
  return true;
}

void HeapBuffer::Give() {
  // Makes a repeated Give, or the destructor after one, do nothing.
  if (data_ == nullptr) return;
  platform::FreeMem(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace appdb
