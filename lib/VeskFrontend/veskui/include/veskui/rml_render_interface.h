#pragma once
// Draws what the toolkit renders through the render interface, into the framebuffer the present
// path has bound: one pipeline, per-frame vertex and index data in upload memory, one texture
// and descriptor set per toolkit texture handle. Texture handles 0 (opaque white, untextured
// geometry) and 1 (transparent, sources that cannot be resolved) are reserved.
//
// Calling order: start, any number of toolkit calls, end; all on the thread of the UI draw
// hook. Images may be queued from any thread; they become textures when the toolkit loads
// their source.
#include "drenn/drenn.h"
#include "tolvo/pipeline_layout_builder.h"

#include <RmlUi/Core/RenderInterfaceCompatibility.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace veskui {

// One image handed over for the toolkit to show under source_name.
struct ImageFromBytes {
    enum Type : int32_t {
        EncodedFile = 0,  // the bytes of an image file
        RGBA32 = 1,       // width x height pixels of r, g, b, a, rows top first without gaps
    };
    int32_t type = EncodedFile;
    int32_t width = 0;
    int32_t height = 0;
    std::string source_name;
    std::vector<uint8_t> bytes;
};

// An upload-heap buffer refilled every frame.
struct DynamicBuffer {
    std::unique_ptr<drenn::RenderBuffer> buffer;
    uint32_t capacity = 0;
    uint32_t bytes_used = 0;
    uint8_t* mapped = nullptr;  // null while unmapped
    uint32_t usage = 0;         // RenderBufferFlag
};

struct TextureEntry {
    std::unique_ptr<drenn::RenderTexture> texture;
    // Set 1 of the layout, its texture descriptor holding the texture.
    std::unique_ptr<drenn::RenderDescriptorSet> descriptor_set;
    // The move into the shader-read layout has been recorded.
    bool ready = false;
    // The queued image it was loaded from; empty for generated textures.
    std::string source_name;
};

class RmlRenderInterface_Tolvo_impl final : public Rml::RenderInterfaceCompatibility {
public:
    RmlRenderInterface_Tolvo_impl(drenn::RenderInterface* render_interface, drenn::RenderDevice* device);
    ~RmlRenderInterface_Tolvo_impl() override;

    void RenderGeometry(Rml::Vertex* vertices, int num_vertices, int* indices, int num_indices,
                        Rml::TextureHandle texture, const Rml::Vector2f& translation) override;
    void EnableScissorRegion(bool enable) override;
    void SetScissorRegion(int x, int y, int width, int height) override;
    bool LoadTexture(Rml::TextureHandle& texture_handle, Rml::Vector2i& texture_dimensions,
                     const Rml::String& source) override;
    bool GenerateTexture(Rml::TextureHandle& texture_handle, const Rml::byte* source,
                         const Rml::Vector2i& source_dimensions) override;
    void ReleaseTexture(Rml::TextureHandle texture_handle) override;
    void SetTransform(const Rml::Matrix4f* transform) override;

    // The list is recording with the target framebuffer bound.
    void start(drenn::RenderCommandList* list, uint32_t width, uint32_t height);
    void end(drenn::RenderCommandList* list, drenn::RenderFramebuffer* target);

    // Any thread.
    void queue_image_from_bytes_file(const std::string& source_name, const std::vector<uint8_t>& bytes);
    void queue_image_from_bytes_rgba32(const std::string& source_name, const std::vector<uint8_t>& bytes,
                                       int32_t width, int32_t height);
    // Moves queued images into the image map; thread of the draw hook.
    void flush_image_queue();

private:
    struct ImageQueue;
    struct ImageRecord {
        ImageFromBytes image;
        uint32_t live_textures = 0;
        // Every texture loaded from it has been released: an image queued under its name
        // afterwards replaces it.
        bool released = false;
    };

    void setup_pipelines(drenn::RenderInterface* render_interface, drenn::RenderDevice* device);
    // The steps of setup_pipelines.
    void choose_target(drenn::RenderInterface* render_interface, drenn::RenderDevice* device);
    void create_sampler();
    void create_shaders();
    // The sampler set, the texture set record and the layout over both.
    void create_pipeline_layout();
    drenn::RenderGraphicsPipelineDesc pipeline_description() const;
    // The multisampled pipeline, the resolve set and the full-screen triangle.
    void create_multisampled_resources(drenn::RenderGraphicsPipelineDesc pipeline_desc);
    bool create_texture(Rml::TextureHandle handle, const Rml::byte* pixels, const Rml::Vector2i& dimensions);
    void resize_dynamic_buffer(DynamicBuffer& buffer, uint32_t size, bool map);
    // Appends n bytes, growing the buffer when they do not fit; returns where they start.
    uint32_t append(DynamicBuffer& buffer, const void* data, uint32_t n);
    // Executes the copy list on the copy queue and waits for it.
    void execute_copy_list();
    void store_texture(Rml::TextureHandle handle, std::unique_ptr<drenn::RenderTexture> texture,
                       std::string source_name);
    // A texture loaded from the queued image source_name has been released.
    void forget_texture_of_image(const std::string& source_name);

    drenn::RenderInterface* render_interface = nullptr;
    drenn::RenderDevice* device = nullptr;
    drenn::RenderFormat target_format = drenn::RenderFormat::UNKNOWN;
    int32_t scissor_x = 0, scissor_y = 0, scissor_width = 0, scissor_height = 0;
    int32_t frame_width = 0, frame_height = 0;
    drenn::RenderMultisampling multisampling;
    Rml::Matrix4f projection;
    Rml::Matrix4f transform;
    Rml::Matrix4f mvp;
    std::unordered_map<Rml::TextureHandle, TextureEntry> textures;
    Rml::TextureHandle next_texture_handle = 2;
    DynamicBuffer vertex_buffer;
    DynamicBuffer index_buffer;
    std::unique_ptr<drenn::RenderSampler> sampler;
    std::unique_ptr<drenn::RenderShader> vertex_shader, pixel_shader;
    std::unique_ptr<drenn::RenderDescriptorSet> sampler_set;
    Tolvo::DescriptorSetRecord texture_set_record;
    std::unique_ptr<drenn::RenderPipelineLayout> pipeline_layout;
    std::unique_ptr<drenn::RenderPipeline> pipeline;
    std::unique_ptr<drenn::RenderPipeline> multisampled_pipeline;
    std::unique_ptr<drenn::RenderTexture> multisampled_target, resolve_target;
    std::unique_ptr<drenn::RenderFramebuffer> multisampled_framebuffer;
    std::unique_ptr<drenn::RenderDescriptorSet> resolve_set;
    std::unique_ptr<drenn::RenderBuffer> full_screen_vertices;
    std::unique_ptr<drenn::RenderCommandQueue> copy_queue;
    std::unique_ptr<drenn::RenderCommandList> copy_list;
    std::unique_ptr<drenn::RenderCommandFence> copy_fence;
    std::unique_ptr<drenn::RenderBuffer> staging_buffer;
    uint64_t staging_capacity = 0;
    uint32_t full_screen_vertices_size = 0;
    uint32_t texture_descriptor_index = 0;
    drenn::RenderInputSlot input_slot;
    drenn::RenderCommandList* command_list = nullptr;  // only between start and end
    bool scissor_enabled = false;
    std::list<std::unique_ptr<drenn::RenderBuffer>> retired_buffers;
    std::unique_ptr<ImageQueue> image_queue;
    std::unordered_map<std::string, ImageRecord> images;
};

// Owns the UI's render interface from UI start-up to shutdown.
class RmlRenderInterface_Tolvo {
public:
    RmlRenderInterface_Tolvo();
    ~RmlRenderInterface_Tolvo();

    // A fresh render interface replaces the previous one.
    void init(drenn::RenderInterface* render_interface, drenn::RenderDevice* device);
    void reset();
    // What the toolkit is given; null while empty.
    Rml::RenderInterface* get_rml_interface();
    // Valid after init.
    void start(drenn::RenderCommandList* list, uint32_t width, uint32_t height);
    void end(drenn::RenderCommandList* list, drenn::RenderFramebuffer* target);
    void queue_image_from_bytes_rgba32(const std::string& source_name, const std::vector<uint8_t>& bytes,
                                       int32_t width, int32_t height);
    void queue_image_from_bytes_file(const std::string& source_name, const std::vector<uint8_t>& bytes);

private:
    std::unique_ptr<RmlRenderInterface_Tolvo_impl> impl;
};

} // namespace veskui
