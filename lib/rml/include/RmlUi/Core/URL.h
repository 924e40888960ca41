#pragma once
// A source location: a file path or a descriptive name.

#include "Types.h"

namespace Rml {

class URL {
 public:
  URL() = default;
  URL(const String& url) : url_(url) {}
  URL(const char* url) : url_(url) {}
  const String& GetURL() const { return url_; }
  // The part after the last slash.
  String GetFileName() const {
    const size_t slash = url_.find_last_of("/\\");
    return slash == String::npos ? url_ : url_.substr(slash + 1);
  }
  bool operator==(const URL&) const = default;

 private:
  String url_;
};

}  // namespace Rml
