/*
 * Draws RmlUi's geometry through a RenderDevice. A frame runs from start, which maps the vertex
 * and index buffers, over RenderGeometry calls, which append to them and record draws, to end,
 * which unmaps them. With 8 samples the frame goes into a multisampled target that end resolves
 * and draws over the caller's framebuffer; otherwise the draws go straight to the framebuffer
 * bound on the list. Textures are uploaded on a separate copy queue that is waited for, so they
 * can be created while a frame is being recorded. The outer class owns the implementation and
 * forwards to it.
 */
#include "veskui/rml_render_interface.h"

#include "ui_image_queue.h"
#include "tolvo/texture.h"
#include "veskui_core_shaders.h"

#include <cfloat>
#include <cstring>

namespace veskui {

using namespace drenn;

namespace {

constexpr uint32_t vertex_stride = sizeof(Rml::Vertex);
constexpr uint32_t push_constants_size = 72;
// Starting sizes in bytes, not elements: 10240 bytes hold 512 vertices of 20 bytes, and 4096 bytes
// hold 1024 indices. append grows the buffers when a frame needs more.
constexpr uint32_t initial_vertex_capacity = 10240;
constexpr uint32_t initial_index_capacity = 4096;
// Direct3D 12 requires each row of a texture upload to start at a multiple of 256 bytes.
constexpr uint32_t row_pitch_alignment = 256;
// Direct3D 12 sampler visibility: every stage.
constexpr uint32_t sampler_visible_to_all_stages = 1;

// The block the vertex shader receives with each draw: 16 floats of matrix take 64 bytes and 2 of
// translation take 8, which makes the 72 that the pipeline layout declares. The assertion below
// keeps the two in step.
struct PushConstants {
    float transform[16];
    float translation[2];
};
static_assert(sizeof(PushConstants) == push_constants_size);

// The offsets follow the memory layout of Rml::Vertex: position at 0, four colour bytes at 8,
// texture coordinates at 12.
constexpr RenderInputElement input_elements[] = {
    {.semanticName = "POSITION", .semanticIndex = 0, .location = 0, .format = RenderFormat::R32G32_FLOAT,
     .slotIndex = 0, .alignedByteOffset = 0},
    {.semanticName = "COLOR", .semanticIndex = 0, .location = 1, .format = RenderFormat::R8G8B8A8_UNORM,
     .slotIndex = 0, .alignedByteOffset = 8},
    {.semanticName = "TEXCOORD", .semanticIndex = 0, .location = 2, .format = RenderFormat::R32G32_FLOAT,
     .slotIndex = 0, .alignedByteOffset = 12},
};

RenderTextureDesc texture_2d(uint32_t width, uint32_t height, RenderFormat format,
                             const RenderMultisampling& multisampling, uint32_t flags, bool committed) {
    return {
        .dimension = RenderTextureDimension::TEXTURE_2D,
        .width = width,
        .height = height,
        .depth = 1,
        .mipLevels = 1,
        .arraySize = 1,
        .multisampling = multisampling,
        .format = format,
        .textureArrangement = RenderTextureArrangement::UNKNOWN,
        .optimizedClearValue = nullptr,
        .flags = flags,
        .committed = committed,
    };
}

// The matrix is copied in its own memory order. The pipeline layout must already be set on the
// list, as start and end do before drawing.
void push_constants(RenderCommandList* list, const Rml::Matrix4f& matrix, Rml::Vector2f translation) {
    PushConstants constants;
    std::memcpy(constants.transform, matrix.data(), sizeof(constants.transform));
    constants.translation[0] = translation.x;
    constants.translation[1] = translation.y;
    list->setGraphicsPushConstants(0, &constants, 0, push_constants_size);
}

} // namespace

RmlRenderInterface_Tolvo_impl::RmlRenderInterface_Tolvo_impl(RenderInterface* render_interface, RenderDevice* device)
    : image_queue(std::make_unique<ImageQueue>()) {
    // The usage flags must be set before setup_pipelines, which creates both buffers with them.
    vertex_buffer.usage = RenderBufferFlag::VERTEX;
    index_buffer.usage = RenderBufferFlag::INDEX;
    setup_pipelines(render_interface, device);
}

RmlRenderInterface_Tolvo_impl::~RmlRenderInterface_Tolvo_impl() = default;

// The order matters: choose_target sets the device and sample count that the rest reads, the
// layout takes in the sampler, and the pipeline description points to the layout, the shaders and
// the input slot.
void RmlRenderInterface_Tolvo_impl::setup_pipelines(RenderInterface* interface, RenderDevice* render_device) {
    choose_target(interface, render_device);
    // Left unmapped here, since start maps both buffers for each frame.
    resize_dynamic_buffer(vertex_buffer, initial_vertex_capacity, false);
    resize_dynamic_buffer(index_buffer, initial_index_capacity, false);
    input_slot = {.index = 0, .stride = vertex_stride, .classification = RenderInputSlotClassification::PER_VERTEX_DATA};
    create_sampler();
    create_shaders();
    create_pipeline_layout();
    const RenderGraphicsPipelineDesc pipeline_desc = pipeline_description();
    pipeline = device->createGraphicsPipeline(pipeline_desc);
    if (multisampling.sampleCount == 8) {
        create_multisampled_resources(pipeline_desc);
    }
    copy_queue = device->createCommandQueue(RenderCommandListType::COPY);
    copy_list = copy_queue->createCommandList();
    copy_fence = device->createCommandFence();
}

// Uses the swap chain's preferred format and either 8 samples or 1. The other methods compare the
// count with 8 to choose their path, so a different count would need changes there too.
void RmlRenderInterface_Tolvo_impl::choose_target(RenderInterface* interface, RenderDevice* render_device) {
    render_interface = interface;
    device = render_device;
    target_format = device->getCapabilities().preferredSwapChainFormat;
    multisampling.sampleCount = 1;
    if ((device->getSampleCountsSupported(target_format) & RenderSampleCount::COUNT_8) != 0) {
        multisampling.sampleCount = 8;
    }
}

void RmlRenderInterface_Tolvo_impl::create_sampler() {
    // Clamping keeps filtering at the edge of an image from picking up texels of the opposite
    // side.
    sampler = device->createSampler({
        .minFilter = RenderFilter::LINEAR,
        .magFilter = RenderFilter::LINEAR,
        .mipmapMode = RenderFilter::LINEAR,
        .addressU = RenderTextureAddressMode::CLAMP,
        .addressV = RenderTextureAddressMode::CLAMP,
        .addressW = RenderTextureAddressMode::CLAMP,
        .mipLODBias = -0.5f,
        .maxAnisotropy = 16,
        .anisotropyEnabled = false,
        .comparisonFunc = RenderComparisonFunction::NEVER,
        .comparisonEnabled = false,
        .borderColor = RenderBorderColor::OPAQUE_BLACK,
        .minLOD = 0.0f,
        .maxLOD = FLT_MAX,
        .shaderVisibility = sampler_visible_to_all_stages,
    });
}

void RmlRenderInterface_Tolvo_impl::create_shaders() {
    // The shader code has to be in the format the render interface consumes, so the matching pair
    // of embedded blobs is picked here.
    const RenderShaderFormat shader_format = render_interface->getCapabilities().shaderFormat;
    const void* vertex_code = nullptr;
    const void* pixel_code = nullptr;
    uint64_t vertex_size = 0, pixel_size = 0;
    if (shader_format == RenderShaderFormat::DXIL) {
        vertex_code = Shaders::rmlVSDXIL;
        vertex_size = Shaders::rmlVSDXILSize;
        pixel_code = Shaders::rmlPSDXIL;
        pixel_size = Shaders::rmlPSDXILSize;
    } else if (shader_format == RenderShaderFormat::SPIRV) {
        vertex_code = Shaders::rmlVS;
        vertex_size = Shaders::rmlVSSize;
        pixel_code = Shaders::rmlPS;
        pixel_size = Shaders::rmlPSSize;
    }
    vertex_shader = device->createShader(vertex_code, vertex_size, "VSMain", shader_format);
    pixel_shader = device->createShader(pixel_code, pixel_size, "PSMain", shader_format);
}

void RmlRenderInterface_Tolvo_impl::create_pipeline_layout() {
    // Set 0: the sampler, and a constant buffer no shader reads.
    Tolvo::DescriptorSetRecord sampler_set_record;
    sampler_set_record.begin();
    const RenderSampler* samplers[] = {sampler.get()};
    // The sampler sits at binding 1, the constant buffer at 3 and the texture of the other set at
    // 2; these numbers have to agree with the shaders.
    sampler_set_record.addImmutableSampler(1, samplers, 1);
    sampler_set_record.addRange(RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 3);
    sampler_set_record.end(false, 0);
    sampler_set = device->createDescriptorSet(sampler_set_record.desc);

    // Set 1: the texture of a draw.
    texture_set_record.begin();
    // The index is kept for later setTexture calls. The record is a member because store_texture
    // and create_multisampled_resources make further sets from it.
    texture_descriptor_index = texture_set_record.addRange(RenderDescriptorRangeType::TEXTURE, 1, 2);
    texture_set_record.end(false, 0);

    Tolvo::PipelineLayoutBuilder layout_builder;
    layout_builder.begin(false, true);
    layout_builder.addPushConstant(0, 0, 0, push_constants_size, RenderShaderStageFlag::VERTEX);
    // The order of these two calls gives the set numbers used when binding: 0 for the sampler and
    // 1 for the texture.
    layout_builder.addDescriptorSet(sampler_set_record.desc);
    layout_builder.addDescriptorSet(texture_set_record.desc);
    layout_builder.end();
    pipeline_layout = device->createPipelineLayout(layout_builder.desc);
}

// The result points to members such as input_slot and the shaders, so they must exist already and
// stay in place until the pipeline is created.
RenderGraphicsPipelineDesc RmlRenderInterface_Tolvo_impl::pipeline_description() const {
    const RenderStencilFaceDesc stencil_face = {
        .passOp = RenderStencilOp::KEEP,
        .failOp = RenderStencilOp::KEEP,
        .depthFailOp = RenderStencilOp::KEEP,
        .compareFunction = RenderComparisonFunction::ALWAYS,
    };
    // Depth and stencil are off, so later draws cover earlier ones. Alpha has its own blend
    // factors so that coverage adds up in the target: 0.5 drawn over 0.5 gives 0.5 + 0.5 * 0.5 =
    // 0.75.
    return {
        .pipelineLayout = pipeline_layout.get(),
        .vertexShader = vertex_shader.get(),
        .geometryShader = nullptr,
        .pixelShader = pixel_shader.get(),
        .depthFunction = RenderComparisonFunction::NEVER,
        .depthClipEnabled = false,
        .depthBias = 0,
        .depthBiasClamp = 0.0f,
        .slopeScaledDepthBias = 0.0f,
        .depthEnabled = false,
        .depthWriteEnabled = false,
        .stencilEnabled = false,
        .stencilReadMask = 0xFF,
        .stencilWriteMask = 0xFF,
        .stencilFrontFace = stencil_face,
        .stencilBackFace = stencil_face,
        .multisampling = {.sampleCount = 1},
        .alphaToCoverageEnabled = false,
        .primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST,
        .cullMode = RenderCullMode::NONE,
        .frontFace = RenderFrontFace::CLOCKWISE,
        .renderTargetFormat = {target_format},
        .renderTargetBlend = {{
            .blendEnabled = true,
            .srcBlend = RenderBlend::SRC_ALPHA,
            .dstBlend = RenderBlend::INV_SRC_ALPHA,
            .blendOp = RenderBlendOperation::ADD,
            .srcBlendAlpha = RenderBlend::ONE,
            .dstBlendAlpha = RenderBlend::INV_SRC_ALPHA,
            .blendOpAlpha = RenderBlendOperation::ADD,
            .renderTargetWriteMask = RenderColorWriteEnable::ALL,
        }},
        .renderTargetCount = 1,
        .logicOpEnabled = false,
        .depthTargetFormat = RenderFormat::UNKNOWN,
        .inputSlots = &input_slot,
        .inputSlotsCount = 1,
        .inputElements = input_elements,
        .inputElementsCount = uint32_t(std::size(input_elements)),
        .specConstants = nullptr,
        .specConstantsCount = 0,
    };
}

// Takes the description by value, so only this copy gets the higher sample count and the
// single-sample pipeline stays as built. That one is still needed, because end draws the resolved
// image with it.
void RmlRenderInterface_Tolvo_impl::create_multisampled_resources(RenderGraphicsPipelineDesc pipeline_desc) {
    pipeline_desc.multisampling = multisampling;
    multisampled_pipeline = device->createGraphicsPipeline(pipeline_desc);
    resolve_set = device->createDescriptorSet(texture_set_record.desc);

    // One triangle over the whole target, its texture coordinates 0 to 1 inside it.
    const Rml::Vertex full_screen[3] = {
        {{-1.0f, 1.0f}, {255, 255, 255, 255}, {0.0f, 0.0f}},
        {{-1.0f, -3.0f}, {255, 255, 255, 255}, {0.0f, 2.0f}},
        {{3.0f, 1.0f}, {255, 255, 255, 255}, {2.0f, 0.0f}},
    };
    // The triangle reaches beyond the target on two sides. The target's corner at (1, -1) lies
    // midway between the second and third vertex, where the texture coordinates are (1, 1), so the
    // image fits exactly.
    full_screen_vertices_size = sizeof(full_screen);
    full_screen_vertices = device->createBuffer(
        {.size = full_screen_vertices_size, .heapType = RenderHeapType::UPLOAD, .flags = RenderBufferFlag::VERTEX});
    if (void* mapped = full_screen_vertices->map(0, nullptr)) {
        std::memcpy(mapped, full_screen, sizeof(full_screen));
        full_screen_vertices->unmap(0, nullptr);
    }
}

// Opens a frame: sets the state shared by its draws, maps the buffers and, with 8 samples,
// redirects drawing to the multisampled target. RenderGeometry works only between this call and
// end.
void RmlRenderInterface_Tolvo_impl::start(RenderCommandList* list, uint32_t width, uint32_t height) {
    command_list = list;
    if (multisampling.sampleCount == 8) {
        // The targets are rebuilt only when the size differs from the last frame's, so this check
        // must come before frame_width and frame_height are updated below.
        if (int32_t(width) != frame_width || int32_t(height) != frame_height) {
            // The framebuffer refers to the old target and is released before that target is
            // replaced.
            multisampled_framebuffer.reset();
            resolve_target = device->createTexture(
                texture_2d(width, height, target_format, {.sampleCount = 1}, RenderTextureFlag::RENDER_TARGET, true));
            multisampled_target = device->createTexture(
                texture_2d(width, height, target_format, multisampling, RenderTextureFlag::RENDER_TARGET, true));
            const RenderTexture* attachments[] = {multisampled_target.get()};
            multisampled_framebuffer =
                device->createFramebuffer({.colorAttachments = attachments, .colorAttachmentsCount = 1});
            // The set still names the previous resolve target and has to point to the new one
            // before end binds it.
            resolve_set->setTexture(texture_descriptor_index, resolve_target.get(), RenderTextureLayout::SHADER_READ);
        }
        list->setPipeline(multisampled_pipeline.get());
    } else {
        list->setPipeline(pipeline.get());
    }
    list->setGraphicsPipelineLayout(pipeline_layout.get());
    list->setGraphicsDescriptorSet(sampler_set.get(), 0);

    frame_width = int32_t(width);
    frame_height = int32_t(height);
    // Maps pixels with the origin at the top left to clip space: x from 0 to width becomes -1 to
    // 1, and y from 0 to height becomes 1 to -1.
    projection = Rml::Matrix4f::ProjectOrtho(0.0f, float(width), float(height), 0.0f, 10000.0f, -10000.0f);
    // The transform last given to SetTransform carries over, so the product must be renewed for
    // the new projection.
    mvp = projection * transform;

    // The previous frame has finished on the GPU before this one is recorded.
    retired_buffers.clear();
    for (DynamicBuffer* buffer : {&vertex_buffer, &index_buffer}) {
        // Each frame writes from the beginning of the buffers again; they stay mapped until end.
        buffer->bytes_used = 0;
        buffer->mapped = static_cast<uint8_t*>(buffer->buffer->map(0, nullptr));
    }

    if (multisampling.sampleCount == 8) {
        // end leaves the target as a resolve source, so it has to become writable again before the
        // clear.
        const RenderTextureBarrier to_color = {multisampled_target.get(), RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &to_color, 1);
        list->setFramebuffer(multisampled_framebuffer.get());
        // Cleared to full transparency, so pixels the interface does not touch leave the caller's
        // picture visible.
        list->clearColor(0, {0.0f, 0.0f, 0.0f, 0.0f});
    }
}

// Closes the frame that start opened. With 8 samples it resolves the multisampled target and
// blends the result over the given framebuffer; with 1 the target argument is not used.
void RmlRenderInterface_Tolvo_impl::end(RenderCommandList* list, RenderFramebuffer* target) {
    if (multisampling.sampleCount == 8) {
        const RenderTextureBarrier to_resolve[] = {
            {multisampled_target.get(), RenderTextureLayout::RESOLVE_SOURCE},
            {resolve_target.get(), RenderTextureLayout::RESOLVE_DEST},
        };
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, to_resolve, 2);
        list->resolveTexture(resolve_target.get(), multisampled_target.get());
        // The resolved image is read as a texture by the draw below, so it must leave the resolve
        // layout first.
        const RenderTextureBarrier to_read = {resolve_target.get(), RenderTextureLayout::SHADER_READ};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &to_read, 1);

        list->setFramebuffer(target);
        // The caller's framebuffer takes the single-sample pipeline, not the one bound in start.
        // The layout and both sets are then bound again for it.
        list->setPipeline(pipeline.get());
        list->setGraphicsPipelineLayout(pipeline_layout.get());
        list->setGraphicsDescriptorSet(sampler_set.get(), 0);
        list->setGraphicsDescriptorSet(resolve_set.get(), 1);
        // The last geometry may have left a smaller scissor, which would cut the image off.
        const RenderRect whole = {0, 0, frame_width, frame_height};
        list->setScissors(&whole, 1);
        const RenderVertexBufferView view = {{full_screen_vertices.get(), 0}, full_screen_vertices_size};
        list->setVertexBuffers(0, &view, 1, &input_slot);
        // The triangle is already in clip space, so the matrix is the identity.
        push_constants(list, Rml::Matrix4f::Identity(), {0.0f, 0.0f});
        // The last viewport of the frame still applies.
        list->drawInstanced(3, 1, 0, 0);
    }
    for (DynamicBuffer* buffer : {&vertex_buffer, &index_buffer}) {
        buffer->buffer->unmap(0, nullptr);
        buffer->mapped = nullptr;
    }
    // The list belongs to the caller and is not kept beyond the frame.
    command_list = nullptr;
}

void RmlRenderInterface_Tolvo_impl::RenderGeometry(Rml::Vertex* vertices, int num_vertices, int* indices,
                                                   int num_indices, Rml::TextureHandle texture_handle,
                                                   const Rml::Vector2f& translation) {
    // Handles 0 and 1 are built-in textures of one pixel, white and transparent, created at their
    // first use. White leaves the vertex colour as it is for geometry without an image.
    if (!textures.contains(texture_handle)) {
        if (texture_handle == 1) {
            const Rml::byte transparent[4] = {0, 0, 0, 0};
            create_texture(1, transparent, {1, 1});
        } else if (texture_handle == 0) {
            const Rml::byte white[4] = {255, 255, 255, 255};
            create_texture(0, white, {1, 1});
        }
    }
    // A handle that names no texture has nothing to draw with.
    const auto found = textures.find(texture_handle);
    if (found == textures.end()) {
        return;
    }
    TextureEntry& entry = found->second;

    const uint32_t vertex_bytes = uint32_t(num_vertices) * vertex_stride;
    const uint32_t index_bytes = uint32_t(num_indices) * sizeof(uint32_t);
    // Both appends come before the buffer views are built, because append may replace a buffer
    // that is too small; a view made earlier would name the old one.
    const uint32_t vertex_offset = append(vertex_buffer, vertices, vertex_bytes);
    const uint32_t index_offset = append(index_buffer, indices, index_bytes);

    RenderCommandList* list = command_list;
    const RenderViewport viewport = {0.0f, 0.0f, float(frame_width), float(frame_height), 0.0f, 1.0f};
    list->setViewports(&viewport, 1);
    // The rectangle holds edges, not sizes: x 10 and width 100 give a right edge of 110. With the
    // scissor off it covers the whole frame, since the list keeps the one from the draw before.
    const RenderRect scissor = scissor_enabled
                                   ? RenderRect{scissor_x, scissor_y, scissor_x + scissor_width, scissor_y + scissor_height}
                                   : RenderRect{0, 0, frame_width, frame_height};
    list->setScissors(&scissor, 1);
    const RenderIndexBufferView index_view = {{index_buffer.buffer.get(), index_offset}, index_bytes,
                                              RenderFormat::R32_UINT};
    list->setIndexBuffer(&index_view);
    const RenderVertexBufferView vertex_view = {{vertex_buffer.buffer.get(), vertex_offset}, vertex_bytes};
    list->setVertexBuffers(0, &vertex_view, 1, &input_slot);

    // A new texture comes from the copy queue in a copy layout. Its first draw moves it to the
    // readable one, and the flag keeps later draws from repeating that.
    if (!entry.ready) {
        const RenderTextureBarrier to_read = {entry.texture.get(), RenderTextureLayout::SHADER_READ};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &to_read, 1);
        entry.ready = true;
    }
    list->setGraphicsDescriptorSet(entry.descriptor_set.get(), 1);
    push_constants(list, mvp, translation);
    // First index and base vertex are 0 because the views already start at this draw's data.
    list->drawIndexedInstanced(uint32_t(num_indices), 1, 0, 0, 0);
}

// Copies the data behind what the frame has written so far and returns its offset in the buffer
// that is current after the call.
uint32_t RmlRenderInterface_Tolvo_impl::append(DynamicBuffer& buffer, const void* data, uint32_t n) {
    // Added in 64 bits, so the sum cannot wrap and pass as small enough.
    if (uint64_t(buffer.bytes_used) + n > buffer.capacity) {
        const uint32_t needed = buffer.bytes_used + n;
        // Grows by half more than needed: with 10000 bytes used and 1000 to add, 11000 are needed
        // and 16500 are allocated.
        resize_dynamic_buffer(buffer, needed + needed / 2, true);
    }
    // Read after a possible resize, which sets it back to 0.
    const uint32_t offset = buffer.bytes_used;
    if (buffer.mapped != nullptr && n != 0) {
        std::memcpy(buffer.mapped + offset, data, n);
    }
    buffer.bytes_used += n;
    return offset;
}

// Replaces the buffer without copying its contents. The old one moves to retired_buffers with the
// data of earlier draws and is released at the next start. map is true only when growing in the
// middle of a frame.
void RmlRenderInterface_Tolvo_impl::resize_dynamic_buffer(DynamicBuffer& buffer, uint32_t size, bool map) {
    if (buffer.buffer != nullptr) {
        if (buffer.mapped != nullptr) {
            buffer.buffer->unmap(0, nullptr);
            buffer.mapped = nullptr;
        }
        // Draws recorded earlier this frame still read it.
        retired_buffers.push_back(std::move(buffer.buffer));
    }
    buffer.buffer = device->createBuffer({.size = size, .heapType = RenderHeapType::UPLOAD, .flags = buffer.usage});
    buffer.capacity = size;
    buffer.bytes_used = 0;
    if (map) {
        buffer.mapped = static_cast<uint8_t*>(buffer.buffer->map(0, nullptr));
    }
}

void RmlRenderInterface_Tolvo_impl::EnableScissorRegion(bool enable) { scissor_enabled = enable; }

// Only stored here; RenderGeometry applies it with each draw while the scissor is enabled.
void RmlRenderInterface_Tolvo_impl::SetScissorRegion(int x, int y, int width, int height) {
    scissor_x = x;
    scissor_y = y;
    scissor_width = width;
    scissor_height = height;
}

bool RmlRenderInterface_Tolvo_impl::GenerateTexture(Rml::TextureHandle& texture_handle, const Rml::byte* source,
                                                    const Rml::Vector2i& source_dimensions) {
    if (source_dimensions.x <= 0 || source_dimensions.y <= 0) {
        // The white texture answers for an empty one.
        texture_handle = 0;
        return true;
    }
    // Each texture gets a fresh handle, so one that was released does not come back for another
    // image.
    texture_handle = next_texture_handle++;
    return create_texture(texture_handle, source, source_dimensions);
}

void RmlRenderInterface_Tolvo_impl::ReleaseTexture(Rml::TextureHandle texture_handle) {
    // The two built-in textures are shared and stay for the life of the renderer.
    if (texture_handle < 2) {
        return;
    }
    const auto found = textures.find(texture_handle);
    if (found == textures.end()) {
        return;
    }
    // The name is taken out before the entry is erased, because the image queue still has to be
    // told which image lost its texture.
    const std::string source_name = std::move(found->second.source_name);
    textures.erase(found);
    if (!source_name.empty()) {
        forget_texture_of_image(source_name);
    }
}

void RmlRenderInterface_Tolvo_impl::SetTransform(const Rml::Matrix4f* matrix) {
    // RmlUi passes null to mean no transform. The product is renewed at once because
    // RenderGeometry reads only mvp.
    transform = matrix != nullptr ? *matrix : Rml::Matrix4f::Identity();
    mvp = projection * transform;
}

// Uploads RGBA pixels through the staging buffer and returns once the copy is done, so the
// caller's pixels are not needed afterwards. A size that is not positive or exceeds the limits
// returns false before anything is created.
bool RmlRenderInterface_Tolvo_impl::create_texture(Rml::TextureHandle handle, const Rml::byte* pixels,
                                                   const Rml::Vector2i& dimensions) {
    const uint32_t width = uint32_t(dimensions.x);
    const uint32_t height = uint32_t(dimensions.y);
    const uint32_t row_bytes = width * 4;
    // Rounds the row up to the required alignment: a width of 100 gives 400 bytes, and (400 + 255)
    // / 256 = 2 in whole numbers, so the pitch is 512.
    const uint32_t pitch = (row_bytes + row_pitch_alignment - 1) / row_pitch_alignment * row_pitch_alignment;
    const uint64_t staged_size = uint64_t(height) * pitch;
    if (dimensions.x <= 0 || dimensions.y <= 0 || !Tolvo::fitsImageLimits(device, width, height, staged_size)) {
        return false;
    }
    std::unique_ptr<RenderTexture> texture = device->createTexture(
        texture_2d(width, height, RenderFormat::R8G8B8A8_UNORM, {.sampleCount = 1}, 0, false));
    // The staging buffer is reused between uploads and grows with half in reserve. Replacing it is
    // possible because execute_copy_list has waited for the previous copy.
    if (staging_capacity < staged_size) {
        staging_capacity = staged_size * 3 / 2;
        staging_buffer = device->createBuffer({.size = staging_capacity, .heapType = RenderHeapType::UPLOAD});
    }
    if (auto* mapped = static_cast<uint8_t*>(staging_buffer->map(0, nullptr))) {
        // Rows without padding can be copied in one block. Otherwise each goes to its own aligned
        // start, as the source rows are packed tightly.
        if (row_bytes == pitch) {
            std::memcpy(mapped, pixels, staged_size);
        } else {
            for (uint32_t row = 0; row < height; row++) {
                std::memcpy(mapped + uint64_t(row) * pitch, pixels + uint64_t(row) * row_bytes, row_bytes);
            }
        }
        staging_buffer->unmap(0, nullptr);
    }

    copy_list->begin();
    const RenderTextureBarrier to_copy = {texture.get(), RenderTextureLayout::COPY_DEST};
    copy_list->barriers(RenderBarrierStage::COPY, nullptr, 0, &to_copy, 1);
    // The row width of the staged data is given in texels, hence the pitch divided by the 4 bytes
    // of one: 512 bytes are 128 texels.
    copy_list->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get(), 0),
                                 RenderTextureCopyLocation::PlacedFootprint(
                                     staging_buffer.get(), RenderFormat::R8G8B8A8_UNORM, width, height, 1, pitch / 4, 0));
    copy_list->end();
    execute_copy_list();

    store_texture(handle, std::move(texture), {});
    return true;
}

// Blocks until the GPU has finished the copy. Reusing the one command list and the staging buffer
// for the next upload depends on this wait.
void RmlRenderInterface_Tolvo_impl::execute_copy_list() {
    const RenderCommandList* lists[] = {copy_list.get()};
    copy_queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, copy_fence.get());
    copy_queue->waitForCommandFence(copy_fence.get());
}

// Gives the texture its own descriptor set, so a draw only has to bind it. The entry starts as not
// ready, which makes the first draw issue the layout barrier.
void RmlRenderInterface_Tolvo_impl::store_texture(Rml::TextureHandle handle, std::unique_ptr<RenderTexture> texture,
                                                  std::string source_name) {
    std::unique_ptr<RenderDescriptorSet> set = device->createDescriptorSet(texture_set_record.desc);
    set->setTexture(texture_descriptor_index, texture.get(), RenderTextureLayout::SHADER_READ);
    textures[handle] = {std::move(texture), std::move(set), false, std::move(source_name)};
}

RmlRenderInterface_Tolvo::RmlRenderInterface_Tolvo() = default;
RmlRenderInterface_Tolvo::~RmlRenderInterface_Tolvo() = default;

void RmlRenderInterface_Tolvo::init(RenderInterface* render_interface, RenderDevice* device) {
    // Built completely before it replaces the old one, so an exception during setup leaves the
    // previous renderer in place.
    auto fresh = std::make_unique<RmlRenderInterface_Tolvo_impl>(render_interface, device);
    impl = std::move(fresh);
}

void RmlRenderInterface_Tolvo::reset() { impl.reset(); }

Rml::RenderInterface* RmlRenderInterface_Tolvo::get_rml_interface() {
    // Null before init and after reset, so callers must check the result.
    return impl != nullptr ? impl->GetAdaptedInterface() : nullptr;
}

void RmlRenderInterface_Tolvo::start(RenderCommandList* list, uint32_t width, uint32_t height) {
    // Unlike the image calls below, start and end do not test impl, so init must have run before
    // them.
    impl->start(list, width, height);
}

void RmlRenderInterface_Tolvo::end(RenderCommandList* list, RenderFramebuffer* target) { impl->end(list, target); }

void RmlRenderInterface_Tolvo::queue_image_from_bytes_rgba32(const std::string& source_name,
                                                             const std::vector<uint8_t>& bytes, int32_t width,
                                                             int32_t height) {
    // Without a device (a headless start) there is nothing to draw the image with.
    if (impl) impl->queue_image_from_bytes_rgba32(source_name, bytes, width, height);
}

void RmlRenderInterface_Tolvo::queue_image_from_bytes_file(const std::string& source_name,
                                                           const std::vector<uint8_t>& bytes) {
    if (impl) impl->queue_image_from_bytes_file(source_name, bytes);
}

} // namespace veskui
