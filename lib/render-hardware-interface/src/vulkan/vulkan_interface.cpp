/*
 * Brings up Vulkan in a fixed order: load the library, check the instance extensions, create the
 * instance, load its functions, attach an optional debug messenger and list the device names. A
 * constructor has no return value, so each fatal step prints a message and leaves instance null.
 * CreateVulkanInterface turns that into a null pointer, and createDevice does the same for a
 * device without a native handle.
 */
#include "vulkan/vulkan_interface.h"

#include "drenn/render_device.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_extensions.h"

namespace drenn {

namespace {

constexpr const char* ValidationLayerName = "VK_LAYER_KHRONOS_validation";

std::set<std::string> availableInstanceExtensions() {
    uint32_t count = 0;
    // The first call only asks for the count and the second fills the array. This needs
    // volkInitialize to have run, but no instance.
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> properties(count);
    vkEnumerateInstanceExtensionProperties(nullptr, &count, properties.data());
    std::set<std::string> names;
    for (uint32_t i = 0; i < count; i++) names.insert(properties[i].extensionName);
    return names;
}

} // namespace

VulkanInterface::VulkanInterface(const RenderInterfaceDebugOptions& debugOptions) {
    // volk finds and loads the system's loader library (libvulkan.so.1 here).
    VkResult res = volkInitialize();
    if (res != VK_SUCCESS) {
        printVkFailure("volkInitialize", VK_ERROR_INITIALIZATION_FAILED);
        return;
    }

    appInfo = {
        .sType = VK_STRUCTURE_TYPE_APPLICATION_INFO,
        .pApplicationName = "drenn",
        .applicationVersion = VK_MAKE_VERSION(1, 0, 0),
        .pEngineName = "drenn",
        .engineVersion = VK_MAKE_VERSION(1, 0, 0),
        .apiVersion = VK_API_VERSION_1_2,
    };

    // Checking first lets every missing name be printed, where vkCreateInstance would only return
    // a single error code.
    std::set<std::string> missing, presentOptional;
    sortVulkanExtensions(availableInstanceExtensions(), RequiredInstanceExtensions, OptionalInstanceExtensions,
                         missing, presentOptional);
    if (!missing.empty()) {
        for (const std::string& name : missing) std::fprintf(stderr, "Missing required extension: %s.\n", name.c_str());
        std::fprintf(stderr, "Unable to create instance. Required extensions are missing.\n");
        return;
    }

    // The list holds borrowed pointers into the constant sets and presentOptional, all of which
    // outlive the vkCreateInstance call.
    std::vector<const char*> extensions;
    for (const std::string& name : RequiredInstanceExtensions) extensions.push_back(name.c_str());
    for (const std::string& name : presentOptional) extensions.push_back(name.c_str());
    std::vector<const char*> layers;
    const auto* messengerInfo =
        static_cast<const VkDebugUtilsMessengerCreateInfoEXT*>(debugOptions.vulkanDebugMessengerCreateInfo);
    // The layer's presence isn't checked here; where it isn't installed, vkCreateInstance fails
    // and no interface is made. The debug extension is added only when there is a messenger to
    // create with it.
    if (debugOptions.validationLayer) {
        layers.push_back(ValidationLayerName);
        if (messengerInfo != nullptr) extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    }

    // Chaining the messenger description here lets it report problems during instance creation and
    // destruction too, when the separate messenger below doesn't exist.
    VkInstanceCreateInfo createInfo = {
        .sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
        .pNext = debugOptions.validationLayer ? messengerInfo : nullptr,
        .pApplicationInfo = &appInfo,
        .enabledLayerCount = static_cast<uint32_t>(layers.size()),
        .ppEnabledLayerNames = layers.data(),
        .enabledExtensionCount = static_cast<uint32_t>(extensions.size()),
        .ppEnabledExtensionNames = extensions.data(),
    };
    res = vkCreateInstance(&createInfo, nullptr, &instance);
    if (res != VK_SUCCESS) {
        printVkFailure("vkCreateInstance", res);
        instance = VK_NULL_HANDLE;
        return;
    }

    // Instance-level functions, including the messenger and device queries below, have no usable
    // pointers until this has run.
    volkLoadInstance(instance);
    capabilities.shaderFormat = RenderShaderFormat::SPIRV;

    // A failure here is only printed: the interface works on without the messenger.
    if (debugOptions.validationLayer && messengerInfo != nullptr) {
        res = vkCreateDebugUtilsMessengerEXT(instance, messengerInfo, nullptr, &debugMessenger);
        if (res != VK_SUCCESS) printVkFailure("vkCreateDebugUtilsMessengerEXT", res);
    }

    uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> physicalDevices(count);
    vkEnumeratePhysicalDevices(instance, &count, physicalDevices.data());
    for (VkPhysicalDevice physicalDevice : physicalDevices) {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(physicalDevice, &properties);
        // CPU is the highest of the core device types, so this skips only values beyond the known
        // ones.
        if (properties.deviceType > VK_PHYSICAL_DEVICE_TYPE_CPU) continue;
        deviceNames.emplace_back(properties.deviceName);
    }
}

VulkanInterface::~VulkanInterface() {
    if (instance == VK_NULL_HANDLE) return;
    // The messenger is a child of the instance and must be destroyed before it.
    if (debugMessenger != VK_NULL_HANDLE) vkDestroyDebugUtilsMessengerEXT(instance, debugMessenger, nullptr);
    vkDestroyInstance(instance, nullptr);
}

std::unique_ptr<RenderDevice> VulkanInterface::createDevice(const std::string& preferredDeviceName) {
    auto device = std::make_unique<VulkanDevice>(this, preferredDeviceName);
    if (device->nativeDevice == VK_NULL_HANDLE) return nullptr;
    return device;
}

const std::vector<std::string>& VulkanInterface::getDeviceNames() const { return deviceNames; }

const RenderInterfaceCapabilities& VulkanInterface::getCapabilities() const { return capabilities; }

std::unique_ptr<RenderInterface> CreateVulkanInterface(const RenderInterfaceDebugOptions& debugOptions) {
    auto renderInterface = std::make_unique<VulkanInterface>(debugOptions);
    if (renderInterface->instance == VK_NULL_HANDLE) return nullptr;
    return renderInterface;
}

} // namespace drenn
