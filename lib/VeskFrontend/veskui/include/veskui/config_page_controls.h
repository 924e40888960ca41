#pragma once
#include <atomic>

namespace veskui {

// The Controls tab's page. At most one exists; the input layer asks the live one to re-render.
class ConfigPageControls {
public:
    ConfigPageControls();
    ~ConfigPageControls();
    ConfigPageControls(const ConfigPageControls&) = delete;
    ConfigPageControls& operator=(const ConfigPageControls&) = delete;

    // Re-render players, profiles and bindings on the next update; any thread.
    void request_update();
    int update_count() const { return update_count_.load(); }

    // request_update on the live page, when one exists (under the live-page lock).
    static void request_update_of_live_page();

private:
    std::atomic<int> update_count_{0};
};

} // namespace veskui
