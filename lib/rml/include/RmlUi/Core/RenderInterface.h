#pragma once
// Receives what the toolkit draws.

namespace Rml {

class RenderInterface {
 public:
  virtual ~RenderInterface() = default;
};

}  // namespace Rml
