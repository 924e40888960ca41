// Images of mod UIs: pixels or image files copied out of guest memory onto the UI image queue,
// each under a texture id whose source name image elements show.
#include "ui_api.h"

#include "veskui/element.h"
#include "veskui/image.h"
#include "veskui/ui_exports.h"
#include "veskui/ui_lifecycle.h"

#include "vesk/guest_memory.h"
#include "vesk/overlays.h"

#include <cstdio>
#include <limits>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace veskui {

namespace {

using namespace api;

constexpr const char* source_file = "lib/VeskFrontend/veskui/src/api/ui_api_images.cpp";

std::mutex texture_mutex;
int32_t next_texture_id = 0;
std::unordered_set<int32_t> live_textures;

// Reused by every creation on the thread.
thread_local std::vector<uint8_t> texture_bytes;

// The guest bytes [address, address + size) into the thread's buffer, in guest order; false,
// with the buffer empty, when they are not all in committed guest memory.
bool copy_guest_bytes(const uint8_t* rdram, uint32_t address, uint64_t size) {
    texture_bytes.clear();
    if (size > vesk::committed_bytes_from(address)) return false;
    texture_bytes.resize(size);
    for (uint64_t i = 0; i < size; ++i) texture_bytes[i] = vesk::load_u8(rdram, static_cast<uint32_t>(address + i));
    return true;
}

void veskui_create_texture_rgba32(uint8_t* rdram, CpuContext* ctx) {
    const int32_t id = create_texture_id();
    uint32_t width = arg(ctx, 1);
    uint32_t height = arg(ctx, 2);
    // A size whose bytes do not fit in 32 bits, or lie outside guest memory, is queued as an
    // empty image, so the queue never describes more pixels than it holds.
    const uint64_t size = uint64_t{width} * height * 4;
    const bool fits = size <= std::numeric_limits<uint32_t>::max() &&
                      width <= uint32_t(std::numeric_limits<int32_t>::max()) &&
                      height <= uint32_t(std::numeric_limits<int32_t>::max());
    if (!fits || !copy_guest_bytes(rdram, arg(ctx, 0), size)) {
        std::printf("[WARN] veskui_create_texture_rgba32: refused a %ux%u image\n", width, height);
        width = height = 0;
        texture_bytes.clear();
    }
    queue_image_from_bytes_rgba32(texture_source_name(id), texture_bytes, static_cast<int32_t>(width),
                                  static_cast<int32_t>(height));
    set_result(ctx, static_cast<uint32_t>(id));
}

void veskui_create_texture_image_bytes(uint8_t* rdram, CpuContext* ctx) {
    const int32_t id = create_texture_id();
    if (!copy_guest_bytes(rdram, arg(ctx, 0), arg(ctx, 1))) {
        std::printf("[WARN] veskui_create_texture_image_bytes: the bytes lie outside guest memory\n");
    }
    queue_image_from_bytes_file(texture_source_name(id), texture_bytes);
    set_result(ctx, static_cast<uint32_t>(id));
}

void release_texture(int32_t id) {
    const std::string name = texture_source_name(id);
    std::lock_guard lock(texture_mutex);
    if (live_textures.erase(id) == 0) {
        fatal(source_file, __func__, "Fatal error in mod - attempted to destroy texture that doesn't exist!");
    }
    release_image(name);
}

void veskui_destroy_texture(uint8_t*, CpuContext* ctx) { release_texture(static_cast<int32_t>(arg(ctx, 0))); }

void veskui_create_imageview(uint8_t*, CpuContext* ctx) {
    const ContextId context{arg(ctx, 0)};
    Element* parent = resolve_parent(context.slot_id, arg(ctx, 1));
    const std::string name = texture_source_name(static_cast<int32_t>(arg(ctx, 2)));
    set_result(ctx, create_mod_element<Image>(context, parent, name)->get_resource_id().value);
}

void veskui_set_imageview_texture(uint8_t*, CpuContext* ctx) {
    constexpr const char* message = "Fatal error in mod - attempted to set texture of non-element";
    const uint32_t handle = arg(ctx, 0);
    if (handle == no_element) fatal(source_file, __func__, message);
    Style* resource = resolve_target(handle);
    if (!resource->is_element()) fatal(source_file, __func__, message);
    static_cast<Element*>(resource)->set_src(texture_source_name(static_cast<int32_t>(arg(ctx, 1))));
}

} // namespace

int32_t create_texture_id() {
    std::lock_guard lock(texture_mutex);
    const int32_t id = next_texture_id++;
    live_textures.insert(id);
    return id;
}

std::string texture_source_name(int32_t id) { return "?/mod_api/" + std::to_string(static_cast<uint32_t>(id)); }

void register_image_exports() {
    vesk::overlays::register_base_export("veskui_create_texture_rgba32", veskui_create_texture_rgba32);
    vesk::overlays::register_base_export("veskui_create_texture_image_bytes", veskui_create_texture_image_bytes);
    vesk::overlays::register_base_export("veskui_destroy_texture", veskui_destroy_texture);
    vesk::overlays::register_base_export("veskui_create_imageview", veskui_create_imageview);
    vesk::overlays::register_base_export("veskui_set_imageview_texture", veskui_set_imageview_texture);
}

} // namespace veskui
