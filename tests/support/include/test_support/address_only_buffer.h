#pragma once
#include "drenn/render_buffer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace drenn_test {

// A buffer that only has a device address, for the records that refer to one.
struct AddressOnlyBuffer final : drenn::RenderBuffer {
    explicit AddressOnlyBuffer(uint64_t address) : address(address) {}
    void* map(uint32_t, const drenn::RenderRange*) override { return nullptr; }
    void unmap(uint32_t, const drenn::RenderRange*) override {}
    std::unique_ptr<drenn::RenderBufferFormattedView> createBufferFormattedView(drenn::RenderFormat) override {
        return nullptr;
    }
    void setName(const std::string&) override {}
    uint64_t getDeviceAddress() const override { return address; }
    bool isReady() const override { return true; }
    uint64_t address;
};

} // namespace drenn_test
