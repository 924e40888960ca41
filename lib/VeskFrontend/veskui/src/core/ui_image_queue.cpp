#include "ui_image_queue.h"

#include "tolvo/texture.h"

namespace veskui {

void RmlRenderInterface_Tolvo_impl::queue_image_from_bytes_file(const std::string& source_name,
                                                                const std::vector<uint8_t>& bytes) {
    image_queue->queue.enqueue(
        {.type = ImageFromBytes::EncodedFile, .width = 0, .height = 0, .source_name = source_name, .bytes = bytes});
}

void RmlRenderInterface_Tolvo_impl::queue_image_from_bytes_rgba32(const std::string& source_name,
                                                                  const std::vector<uint8_t>& bytes, int32_t width,
                                                                  int32_t height) {
    image_queue->queue.enqueue(
        {.type = ImageFromBytes::RGBA32, .width = width, .height = height, .source_name = source_name, .bytes = bytes});
}

void RmlRenderInterface_Tolvo_impl::flush_image_queue() {
    ImageFromBytes image;
    while (image_queue->queue.try_dequeue(image)) {
        const auto [found, inserted] = images.try_emplace(image.source_name);
        ImageRecord& record = found->second;
        // The first image queued under a name stays, until every texture loaded from it has
        // been released: then a newer one (a changed thumbnail) takes its place. A record without
        // bytes withdraws the name's picture and gives way to any later one.
        if (inserted || record.released || record.image.bytes.empty()) {
            record = {std::move(image), 0, false};
        }
    }
}

void RmlRenderInterface_Tolvo_impl::forget_texture_of_image(const std::string& source_name) {
    // Images queued before the release keep the old rule.
    flush_image_queue();
    const auto found = images.find(source_name);
    if (found != images.end() && found->second.live_textures > 0 && --found->second.live_textures == 0) {
        found->second.released = true;
    }
}

namespace {

// Rows of width x 4 bytes, height of them, exactly: anything else would be read past its end
// or misread.
bool holds_rgba32_pixels(const ImageFromBytes& image) {
    return image.width > 0 && image.height > 0 &&
           uint64_t(image.bytes.size()) == uint64_t(image.width) * uint64_t(image.height) * 4;
}

} // namespace

bool RmlRenderInterface_Tolvo_impl::LoadTexture(Rml::TextureHandle& texture_handle,
                                                Rml::Vector2i& texture_dimensions, const Rml::String& source) {
    flush_image_queue();
    const auto found = images.find(source);
    if (found == images.end()) {
        texture_handle = 1;
        texture_dimensions = {1, 1};
        return true;
    }
    ImageRecord& record = found->second;
    const ImageFromBytes& image = record.image;

    std::unique_ptr<Tolvo::Texture> texture;
    std::unique_ptr<drenn::RenderBuffer> upload_buffer;
    copy_list->begin();
    if (image.type == ImageFromBytes::EncodedFile) {
        texture = Tolvo::loadTextureFromBytes(device, copy_list.get(), image.bytes, upload_buffer);
    } else if (image.type == ImageFromBytes::RGBA32 && holds_rgba32_pixels(image)) {
        texture = std::make_unique<Tolvo::Texture>();
        const uint32_t row_bytes = uint32_t(image.width) * 4;
        if (!Tolvo::Texture::setRGBA32(texture.get(), device, copy_list.get(), image.bytes.data(), image.bytes.size(),
                                       uint32_t(image.width), uint32_t(image.height), row_bytes, upload_buffer)) {
            texture.reset();
        }
    }
    copy_list->end();
    execute_copy_list();
    upload_buffer.reset();
    if (texture == nullptr) {
        return false;
    }

    texture_handle = next_texture_handle++;
    texture_dimensions = {int(texture->width), int(texture->height)};
    record.live_textures++;
    record.released = false;
    store_texture(texture_handle, std::move(texture->texture), source);
    return true;
}

} // namespace veskui
