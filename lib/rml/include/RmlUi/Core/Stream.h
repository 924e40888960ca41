#pragma once
// A readable sequence of bytes with a source URL.

#include "URL.h"

namespace Rml {

class Stream {
 public:
  virtual ~Stream() = default;
  const URL& GetSourceURL() const { return url_; }
  void SetSourceURL(const URL& url) { url_ = url; }

  virtual size_t Length() const = 0;
  virtual size_t Tell() const = 0;
  virtual bool Seek(long offset, int origin) = 0;  // origin as SEEK_SET, SEEK_CUR, SEEK_END
  virtual size_t Read(void* buffer, size_t bytes) = 0;
  // Reads up to `bytes` bytes and appends them to `buffer`.
  size_t Read(String& buffer, size_t bytes);
  bool IsEOS() const { return Tell() >= Length(); }

 private:
  URL url_;
};

}  // namespace Rml
