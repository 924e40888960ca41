/*
 * Appends stream data to a string and implements a stream over a memory block, whose Seek and Read
 * keep the position between zero and the data size.
 */
#include <RmlUi/Core/StreamMemory.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Rml {

size_t Stream::Read(String& buffer, size_t bytes) {
  const size_t start = buffer.size();
  // Clamping Tell() to Length() keeps this unsigned subtraction from wrapping when the position
  // lies past the end.
  const size_t available = std::min(bytes, Length() - std::min(Length(), Tell()));
  buffer.resize(start + available);
  const size_t read = Read(buffer.data() + start, available);
  buffer.resize(start + read);
  return read;
}

bool StreamMemory::Seek(long offset, int origin) {
  long base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? long(position_) : long(data_.size());
  const long target = base + offset;
  // A target equal to the size is accepted, and a later Read there returns 0; a refused seek
  // leaves the position unchanged.
  if (target < 0 || target > long(data_.size())) return false;
  position_ = size_t(target);
  return true;
}

size_t StreamMemory::Read(void* buffer, size_t bytes) {
  const size_t n = std::min(bytes, data_.size() - position_);
  std::memcpy(buffer, data_.data() + position_, n);
  position_ += n;
  return n;
}

}  // namespace Rml
