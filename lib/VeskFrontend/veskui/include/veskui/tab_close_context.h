#pragma once
#include <cstdint>

namespace veskui {

// Why a settings tab is being left.
enum class TabCloseContext : uint32_t {
    SwitchTab = 0,  // another tab is selected, or the window is opened on this tab
    CloseModal = 1, // the settings window is being closed
};

} // namespace veskui
