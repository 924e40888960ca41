#pragma once
#include <filesystem>
#include <string>

namespace platform {

// A loaded shared library; unloaded when destroyed.
class Module {
public:
    Module() = default;
    ~Module();
    Module(Module&& other) noexcept;
    Module& operator=(Module&& other) noexcept;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Loads the library at path. On failure the module stays empty and error() tells why.
    static Module load(const std::filesystem::path& path);

    bool loaded() const { return handle_ != nullptr; }
    // The address of an exported symbol, or nullptr.
    void* symbol(const char* name) const;
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

} // namespace platform
