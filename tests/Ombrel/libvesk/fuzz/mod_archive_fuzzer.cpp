// Opens archive bytes as a mod and reads it the way mod discovery does: "mod.json" parsed into a
// mod config, the thumbnails, then every entry the archive lists, by exact and case-blind name.
#include "vesk/config/config.h"
#include "vesk/mod_file_handle.h"
#include "vesk/mod_manifest.h"

#include <zip.h>

#include <cstdlib>

namespace {

void read_checked(vesk::mods::ModFileHandle& handle, const std::string& name) {
    bool exists = true;
    const std::vector<uint8_t> bytes = handle.read_file(name, exists);
    if (!exists && !bytes.empty())
        std::abort();
    if (bytes.size() > vesk::mods::max_mod_file_size)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vesk::mods::ModOpenStatus status = vesk::mods::ModOpenStatus::Good;
    vesk::mods::ZipModFileHandle handle(std::span<const uint8_t>(data, size), status);
    if (status != vesk::mods::ModOpenStatus::Good)
        return 0;
    bool exists = false;
    const std::vector<uint8_t> manifest_bytes = handle.read_file("mod.json", exists);
    if (exists) {
        vesk::mods::ModMetadata manifest;
        vesk::config::Config config;
        std::string error_param;
        vesk::mods::parse_mod_manifest(manifest, manifest_bytes, error_param, &config);
    }
    read_checked(handle, "thumb.dds");
    read_checked(handle, "thumb.png");
    zip* archive = handle.zip_archive();
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t index = 0; index < count && index < 64; ++index) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(index), 0);
        if (!name)
            continue;
        const std::string entry = name;
        read_checked(handle, entry);
        handle.file_exists(entry);
        handle.file_exists_ignoring_case(entry);
    }
    return 0;
}
