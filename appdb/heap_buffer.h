// A buffer from the emulated heap, taken only after testing that the largest
// free block holds it, and given back when it goes out of scope.
#pragma once

#include <cstdint>

namespace appdb {

class HeapBuffer {
 public:
  HeapBuffer() = default;
  ~HeapBuffer() { Give(); }
  HeapBuffer(const HeapBuffer&) = delete;
  HeapBuffer& operator=(const HeapBuffer&) = delete;

  // REQUIRES: no buffer is held. False (nothing held) when it does not fit.
  bool Take(uint32_t size);
  void Give();
  uint8_t* data() const { return data_; }
  uint32_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
};

}  // namespace appdb
