/*
 * Brings up a Vulkan 1.2 instance and device on the software driver with the validation layer
 * enabled, fetches a queue and tears everything down. Validation messages are counted along the
 * way, and the count must be zero at the end. Function pointers come from volk, which has to load
 * the loader and then the instance before the calls that depend on them.
 */
#include "test_support/vulkan_harness.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(VulkanEnvironment, LavapipeInstanceAndDeviceWithValidationRaiseNoMessage) {
    // Must come before volkInitialize(), so that the choice of driver and layer is in place when
    // the loader starts.
    test_support::use_lavapipe_with_validation();
    ASSERT_EQ(volkInitialize(), VK_SUCCESS);
    ASSERT_GE(volkGetInstanceVersion(), VK_API_VERSION_1_2);

    uint32_t layer_count = 0;
    // With a null array the call just reports the count; the second call fills the vector.
    vkEnumerateInstanceLayerProperties(&layer_count, nullptr);
    std::vector<VkLayerProperties> layers(layer_count);
    vkEnumerateInstanceLayerProperties(&layer_count, layers.data());
    bool has_validation = false;
    for (const auto& l : layers) has_validation |= std::strcmp(l.layerName, "VK_LAYER_KHRONOS_validation") == 0;
    ASSERT_TRUE(has_validation);

    const char* layer = "VK_LAYER_KHRONOS_validation";
    const char* ext = VK_EXT_DEBUG_UTILS_EXTENSION_NAME;
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.apiVersion = VK_API_VERSION_1_2;
    VkDebugUtilsMessengerCreateInfoEXT messenger_info = test_support::validation_messenger_info();
    VkInstanceCreateInfo ici{};
    ici.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    // The messenger created later exists only while the instance does. Chaining its settings here
    // also reports messages raised by vkCreateInstance and vkDestroyInstance themselves.
    ici.pNext = &messenger_info;
    ici.pApplicationInfo = &app;
    ici.enabledLayerCount = 1;
    ici.ppEnabledLayerNames = &layer;
    ici.enabledExtensionCount = 1;
    ici.ppEnabledExtensionNames = &ext;
    VkInstance instance = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateInstance(&ici, nullptr, &instance), VK_SUCCESS);
    volkLoadInstance(instance);
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateDebugUtilsMessengerEXT(instance, &messenger_info, nullptr, &messenger), VK_SUCCESS);

    uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    ASSERT_GE(count, 1u);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance, &count, devices.data());
    VkPhysicalDeviceProperties props{};
    vkGetPhysicalDeviceProperties(devices[0], &props);
    EXPECT_EQ(props.deviceType, VK_PHYSICAL_DEVICE_TYPE_CPU);
    EXPECT_NE(std::strstr(props.deviceName, "llvmpipe"), nullptr) << props.deviceName;
    EXPECT_GE(props.apiVersion, VK_API_VERSION_1_2);

    float priority = 1.0f;
    VkDeviceQueueCreateInfo qci{};
    qci.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    qci.queueFamilyIndex = 0;
    qci.queueCount = 1;
    qci.pQueuePriorities = &priority;
    VkDeviceCreateInfo dci{};
    dci.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    dci.queueCreateInfoCount = 1;
    dci.pQueueCreateInfos = &qci;
    VkDevice device = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateDevice(devices[0], &dci, nullptr, &device), VK_SUCCESS);
    // Points volk's global device functions directly at this device, so they must not be used with
    // another one afterwards.
    volkLoadDevice(device);
    VkQueue queue = VK_NULL_HANDLE;
    vkGetDeviceQueue(device, 0, 0, &queue);
    EXPECT_NE(queue, VK_NULL_HANDLE);
    EXPECT_EQ(vkDeviceWaitIdle(device), VK_SUCCESS);

    // Children go before the instance that owns them. The count is read last, so messages raised
    // during teardown are included.
    vkDestroyDevice(device, nullptr);
    vkDestroyDebugUtilsMessengerEXT(instance, messenger, nullptr);
    vkDestroyInstance(instance, nullptr);
    EXPECT_EQ(test_support::validation_log().count.load(), 0);
}

} // namespace
