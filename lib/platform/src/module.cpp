/*
 * Gives a dlopen handle a single owner: load fills it, a move hands it over and empties the
 * source, and the destructor closes it, so addresses from symbol must not outlive their Module.
 */
#include "platform/module.h"

#include <dlfcn.h>
#include <utility>

namespace platform {

Module::~Module() {
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

Module::Module(Module&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

Module& Module::operator=(Module&& other) noexcept {
    // A self-move would otherwise close the library and keep its stale handle.
    if (this != &other) {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

Module Module::load(const std::filesystem::path& path) {
    Module module;
    module.handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module.handle_ == nullptr) {
        const char* message = dlerror();
        module.error_ = message != nullptr ? message : "dlopen failed";
    }
    return module;
}

void* Module::symbol(const char* name) const {
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

} // namespace platform
