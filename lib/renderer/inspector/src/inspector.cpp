#include "tolvo/inspector.h"

#include "tolvo/debug_primitives_3d.h"
#include "tolvo/plot.h"

#include "vulkan/vulkan_command_list.h"
#include "vulkan/vulkan_command_queue.h"
#include "vulkan/vulkan_descriptor_set.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_format.h"
#include "vulkan/vulkan_interface.h"
#include "vulkan/vulkan_pipeline.h"
#include "vulkan/vulkan_swap_chain.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl2.h>
#include <imgui_impl_vulkan.h>
#include <imgui_internal.h>
#include <volk.h>

#if defined(_WIN32)
#include "d3d12/d3d12_command_list.h"
#include "d3d12/d3d12_descriptor_heap_allocator.h"
#include "d3d12/d3d12_descriptor_set.h"
#include "d3d12/d3d12_device.h"
#include "d3d12/d3d12_swap_chain.h"

#include <imgui_impl_dx12.h>
#include <imgui_impl_win32.h>

// The header leaves its declaration to the caller, which has the window types.
extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
#endif

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

namespace Tolvo {

namespace {

constexpr int32_t D3D12API = 0;
constexpr int32_t VulkanAPI = 1;

// Inspectors in existence: at most one, as their contexts are process-wide.
std::atomic<int> inspectorCount{0};

// Dear ImGui keeps only a pointer to the layout file's name.
std::string &iniFilenameStorage() {
    static std::string *storage = new std::string();
    return *storage;
}

// Dear ImGui sizes a table's settings by the column count in its section name, unchecked: a
// section with a count it could never use is dropped with its lines.
bool usableLayoutSection(std::string_view header) {
    const size_t typeEnd = header.find(']');
    const size_t nameStart = header.find('[', typeEnd);
    if (typeEnd == std::string_view::npos || nameStart == std::string_view::npos || header.substr(1, typeEnd - 1) != "Table") {
        return true;
    }
    const std::string name(header.substr(nameStart + 1));
    unsigned int id = 0;
    int columns = 0;
    if (std::sscanf(name.c_str(), "0x%08X,%d", &id, &columns) < 2) {
        return true;
    }
    return columns >= 0 && columns <= IMGUI_TABLE_MAX_COLUMNS;
}

std::string usableLayoutText(const std::string &text) {
    std::string usable;
    bool keep = true;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find_first_of("\r\n", lineStart);
        if (lineEnd == std::string::npos) {
            lineEnd = text.size();
        }
        const std::string_view line(text.data() + lineStart, lineEnd - lineStart);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            keep = usableLayoutSection(line);
        }
        if (keep) {
            usable.append(line);
            usable += '\n';
        }
        lineStart = lineEnd + 1;
    }
    return usable;
}

std::mutex *queueSubmitMutex(drenn::RenderSwapChain *swapChain) {
    auto *vulkanSwapChain = static_cast<drenn::VulkanSwapChain *>(swapChain);
    return vulkanSwapChain->commandQueue->queue->submitMutex.get();
}

} // namespace

Inspector::VulkanObjects::~VulkanObjects() {
    if (renderPass != VK_NULL_HANDLE) vkDestroyRenderPass(device, renderPass, nullptr);
    if (descriptorPool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device, descriptorPool, nullptr);
}

Inspector::Inspector(drenn::RenderDevice *device, drenn::RenderSwapChain *swapChain, int32_t graphicsAPI, SDL_Window *sdlWindow)
    : device(device), swapChain(swapChain), graphicsAPI(graphicsAPI), sdlWindow(sdlWindow) {
    inspectorCount++;
    // Checked against the version this program was compiled with, so it holds by construction.
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImPlot::CreateContext();
    ImGui::StyleColorsDark();

    initPlatform();
    if (graphicsAPI == VulkanAPI && device != nullptr && swapChain != nullptr) {
        initVulkan();
    }
#if defined(_WIN32)
    if (graphicsAPI == D3D12API && device != nullptr && swapChain != nullptr) {
        initD3D12();
    }
#endif
    // A renderer back end builds the font atlas on its first frame; without one it is built here
    // so that frames can run.
    if (activeRenderer == NoRenderer) {
        ImGui::GetIO().Fonts->Build();
    }
}

// A native window is a Win32 window: the SDL2 back end otherwise.
void Inspector::initPlatform() {
    if (sdlWindow != nullptr) {
        platform = ImGui_ImplSDL2_InitForOther(sdlWindow) ? Platform::SDL2 : Platform::None;
        return;
    }
#if defined(_WIN32)
    if (swapChain != nullptr) {
        const intptr_t window = drenn::win32WindowHandleValue(swapChain->getWindow());
        platform = ImGui_ImplWin32_Init(reinterpret_cast<void *>(window)) ? Platform::Win32 : Platform::None;
    }
#endif
}

void Inspector::shutdownPlatform() {
    switch (platform) {
    case Platform::SDL2: ImGui_ImplSDL2_Shutdown(); break;
#if defined(_WIN32)
    case Platform::Win32: ImGui_ImplWin32_Shutdown(); break;
#endif
    default: break;
    }
    platform = Platform::None;
}

void Inspector::platformNewFrame() {
    switch (platform) {
    case Platform::SDL2: ImGui_ImplSDL2_NewFrame(); break;
#if defined(_WIN32)
    case Platform::Win32: ImGui_ImplWin32_NewFrame(); break;
#endif
    default: break;
    }
}

#if defined(_WIN32)
// The font texture's descriptor lives in the device's shader-visible view heap, in a set of its
// own, so that the back end binds the same heap as the renderer.
void Inspector::initD3D12() {
    auto *d3d12Device = static_cast<drenn::D3D12Device *>(device);
    auto *d3d12SwapChain = static_cast<drenn::D3D12SwapChain *>(swapChain);
    const drenn::RenderDescriptorRange fontRange = {.type = drenn::RenderDescriptorRangeType::TEXTURE, .count = 1, .binding = 0};
    fontDescriptorSet = device->createDescriptorSet(drenn::RenderDescriptorSetDesc{.descriptorRanges = &fontRange, .descriptorRangesCount = 1});
    const uint32_t fontSlot = static_cast<drenn::D3D12DescriptorSet *>(fontDescriptorSet.get())->viewAllocation.offset;
    const drenn::D3D12DescriptorHeapAllocator &viewHeap = *d3d12Device->viewHeap;
    if (ImGui_ImplDX12_Init(d3d12Device->nativeDevice, 2, d3d12SwapChain->nativeFormat, viewHeap.nativeHeap,
                            viewHeap.getCPUHandleAt(fontSlot), viewHeap.getGPUHandleAt(fontSlot))) {
        activeRenderer = D3D12API;
    }
}

bool Inspector::handleWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (platform != Platform::Win32) {
        return false;
    }
    const HWND window = reinterpret_cast<HWND>(drenn::win32WindowHandleValue(swapChain->getWindow()));
    return ImGui_ImplWin32_WndProcHandler(window, message, WPARAM(wParam), LPARAM(lParam)) != 0;
}
#endif

void Inspector::initVulkan() {
    auto *vulkanDevice = static_cast<drenn::VulkanDevice *>(device);
    auto *vulkanSwapChain = static_cast<drenn::VulkanSwapChain *>(swapChain);
    VkInstance instance = vulkanDevice->renderInterface->instance;
    ImGui_ImplVulkan_LoadFunctions(loadVulkanFunction, &instance);

    const std::map<VkDescriptorType, uint32_t> counts = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}};
    auto objects = std::make_unique<VulkanObjects>();
    objects->device = vulkanDevice->nativeDevice;
    const VkFormat colorFormat = drenn::toVkFormat(vulkanSwapChain->format);
    objects->renderPass = drenn::createVulkanRenderPass(vulkanDevice, &colorFormat, 1, VK_FORMAT_UNDEFINED, VK_SAMPLE_COUNT_1_BIT);
    // The back end frees its font set when it shuts down.
    objects->descriptorPool =
        drenn::createVulkanDescriptorPool(vulkanDevice, counts, false, VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);
    vulkanObjects = std::move(objects);
    // A pipeline made from a null render pass or pool would be bound by every draw: no back end.
    if (vulkanObjects->renderPass == VK_NULL_HANDLE || vulkanObjects->descriptorPool == VK_NULL_HANDLE) {
        return;
    }

    const drenn::VulkanCommandQueue *queue = vulkanSwapChain->commandQueue;
    ImGui_ImplVulkan_InitInfo info = {};
    info.Instance = instance;
    info.PhysicalDevice = vulkanDevice->physicalDevice;
    info.Device = vulkanDevice->nativeDevice;
    info.QueueFamily = queue->familyIndex;
    info.Queue = queue->queue->nativeQueue;
    info.DescriptorPool = vulkanObjects->descriptorPool;
    info.MinImageCount = 2;
    info.ImageCount = 2;
    info.CheckVkResultFn = vulkanErrorCallback;
    if (ImGui_ImplVulkan_Init(&info, vulkanObjects->renderPass)) {
        activeRenderer = VulkanAPI;
    }
}

Inspector::~Inspector() {
    shutdown();
    ImPlot::DestroyContext();
    ImGui::DestroyContext();
    fontDescriptorSet.reset();
    inspectorCount--;
}

bool Inspector::isOpen() { return inspectorCount.load() > 0; }

void Inspector::shutdown() {
    if (activeRenderer == VulkanAPI) {
        ImGui_ImplVulkan_Shutdown();
        vulkanObjects.reset();
    }
#if defined(_WIN32)
    if (activeRenderer == D3D12API) {
        ImGui_ImplDX12_Shutdown();
    }
#endif
    activeRenderer = NoRenderer;
    shutdownPlatform();
}

void Inspector::setIniFilename(const std::filesystem::path &path) {
    std::string &storage = iniFilenameStorage();
    const std::u8string text = path.u8string();
    storage.assign(text.begin(), text.end());
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // A pipe in the layout file's place would hold the first frame's read and every save; a
    // folder holds no layout. The layout then lives only as long as the inspector.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        ImGui::GetIO().IniFilename = nullptr;
        return;
    }
    ImGui::GetIO().IniFilename = storage.c_str();
    // Read here rather than by Dear ImGui at the first frame, so that damaged sections are left out.
    std::ifstream file(path, std::ios::binary);
    const std::string layout = file ? std::string(std::istreambuf_iterator<char>(file), {}) : std::string();
    const std::string usable = usableLayoutText(layout);
    ImGui::LoadIniSettingsFromMemory(usable.data(), usable.size());
}

void Inspector::newFrame() {
    mutex.lock();
    platformNewFrame();
    if (platform == Platform::SDL2 && pointer.inside) {
        ImGui::GetIO().AddMousePosEvent(pointer.x, pointer.y);
    }
#if defined(_WIN32)
    if (activeRenderer == D3D12API) {
        ImGui_ImplDX12_NewFrame();
    }
#endif
    if (activeRenderer == VulkanAPI) {
        // The first frame uploads the font atlas on the swap chain's queue.
        std::unique_lock<std::mutex> lock;
        if (std::mutex *submitMutex = queueSubmitMutex(swapChain)) lock = std::unique_lock(*submitMutex);
        ImGui_ImplVulkan_NewFrame();
    }
    ImGui::NewFrame();
    debugPrimitives3DContext->beginFrame();
}

void Inspector::endFrame() {
    ImGui::Render();
    debugPrimitives3DContext->endFrame();
    mutex.unlock();
}

void Inspector::draw(drenn::RenderCommandList *commandList) {
    std::lock_guard lock(mutex);
    ImDrawData *drawData = ImGui::GetDrawData();
    if (drawData == nullptr) {
        return;
    }
    if (activeRenderer == VulkanAPI) {
        auto *vulkanList = static_cast<drenn::VulkanCommandList *>(commandList);
        ImGui_ImplVulkan_RenderDrawData(drawData, vulkanList->commandBuffer);
    }
#if defined(_WIN32)
    if (activeRenderer == D3D12API) {
        auto *d3d12List = static_cast<drenn::D3D12CommandList *>(commandList);
        // Binds the device's shader-visible heaps, which hold the font's descriptor.
        d3d12List->checkDescriptorHeaps();
        ImGui_ImplDX12_RenderDrawData(drawData, d3d12List->nativeList);
    }
#endif
}

void Inspector::notePointer(const SDL_Event &event) {
    switch (event.type) {
    case SDL_MOUSEMOTION: pointer = {true, float(event.motion.x), float(event.motion.y)}; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: pointer = {true, float(event.button.x), float(event.button.y)}; break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_LEAVE) pointer.inside = false;
        break;
    default: break;
    }
}

bool Inspector::handleSdlEvent(const SDL_Event &event) {
    notePointer(event);
    if (platform != Platform::SDL2 || !ImGui_ImplSDL2_ProcessEvent(&event)) {
        return false;
    }
    const ImGuiIO &io = ImGui::GetIO();
    switch (event.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
        return io.WantCaptureMouse;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return io.WantCaptureKeyboard;
    default:
        return false;
    }
}

void Inspector::vulkanErrorCallback(VkResult result) {
    if (result == VK_SUCCESS) {
        return;
    }
    std::fprintf(stderr, "ImGui Vulkan Backend failed with error code 0x%X.\n", unsigned(result));
}

PFN_vkVoidFunction Inspector::loadVulkanFunction(const char *name, void *userData) {
    VkInstance instance = *static_cast<const VkInstance *>(userData);
    return vkGetInstanceProcAddr(instance, name);
}

} // namespace Tolvo
