#pragma once
#include "drenn/render_format.h"
#include "vulkan/vulkan_common.h"

namespace drenn {

// The Vulkan format of the same layout and numeric kind; UNDEFINED for UNKNOWN and unknown values.
VkFormat toVkFormat(RenderFormat format);

} // namespace drenn
