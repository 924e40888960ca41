/*
 * Serves reads and seeks from a string the object owns, so the caller's buffer may be freed once
 * the constructor returns; the read position kept beside it starts at zero.
 */
#pragma once
// A stream over a copy of a memory buffer.

#include "Stream.h"

namespace Rml {

class StreamMemory final : public Stream {
 public:
  StreamMemory() = default;
  StreamMemory(const byte* buffer, size_t size) : data_(reinterpret_cast<const char*>(buffer), size) {}
  explicit StreamMemory(String data) : data_(std::move(data)) {}

  size_t Length() const override { return data_.size(); }
  size_t Tell() const override { return position_; }
  bool Seek(long offset, int origin) override;
  size_t Read(void* buffer, size_t bytes) override;
  using Stream::Read;
  const String& GetData() const { return data_; }

 private:
  String data_;
  size_t position_ = 0;
};

}  // namespace Rml
