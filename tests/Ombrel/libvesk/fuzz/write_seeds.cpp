// Writes the seeds of the libvesk fuzzers into one folder: a manifest using every key and option
// kind, archives holding it (written by libzip and by hand), a patch using every action in the
// BPS fuzzer's input form, and stored settings and mod config files.
#include "../mod_fixtures.h"

#include <filesystem>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const std::string full_manifest = mod_fixtures::manifest("seed_mod", R"(
    "description": "Every key", "short_description": "All", "enabled_by_default": false,
    "custom_gamemode": true, "dependencies": ["base:1.2.0", "other"], "optional_dependencies": ["extra:0.1.0"],
    "native_libraries": {"lib_b": ["f", "g"], "lib_a": []},
    "config_schema": {"options": [
        {"id": "mode", "name": "Mode", "type": "Enum", "options": ["Easy", "Hard", "Mad"], "default": "Hard"},
        {"id": "speed", "name": "Speed", "description": "How fast", "type": "Number", "min": 0, "max": 10,
         "step": 0.5, "precision": 1, "percent": false, "default": 2.5,
         "disabled_from": {"id": "mode", "matches": ["Easy", "Mad"]}},
        {"id": "label", "name": "Label", "type": "String", "default": "text",
         "hidden_from": {"id": "flag", "matches": false}},
        {"id": "flag", "name": "Flag", "type": "Bool", "default": true}]})");

void number(Bytes& out, uint64_t value) {
    for (;;) {
        const uint8_t low = value & 0x7F;
        value >>= 7;
        if (value == 0) {
            out.push_back(low | 0x80);
            return;
        }
        out.push_back(low);
        value--;
    }
}

// Source size 64 in two bytes, then the patch without its signature.
Bytes bps_seed() {
    Bytes out{64, 0};
    number(out, 64);
    number(out, 96);
    number(out, 0);
    number(out, (16 - 1) << 2 | 0);          // source read
    number(out, (4 - 1) << 2 | 1);           // target read
    out.insert(out.end(), {1, 2, 3, 4});
    number(out, (20 - 1) << 2 | 2);          // source copy
    number(out, 30 << 1);                    //   forwards
    number(out, (8 - 1) << 2 | 2);
    number(out, (20 << 1) | 1);              //   backwards
    number(out, (48 - 1) << 2 | 3);          // target copy
    number(out, 3 << 1);
    out.insert(out.end(), 12, 0);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    mod_fixtures::write_file(folder / "manifest.json", full_manifest);
    mod_fixtures::write_zip(folder / "mod.zip",
                            {{"mod.json", full_manifest}, {"thumb.png", std::string(40, 'p')}, {"Mod.Bin", "code"}});
    mod_fixtures::write_file(folder / "forged.zip",
                             mod_fixtures::forged_zip({{"mod.json", full_manifest, full_manifest.size()},
                                                       {"thumb.dds", "DDS ", 4, true}}));
    const Bytes patch = bps_seed();
    mod_fixtures::write_file(folder / "patch.bin", std::string(patch.begin(), patch.end()));
    mod_fixtures::write_file(folder / "settings.json",
                             R"({"mode": "Auto", "whole": 40, "fine": 0.5, "flag": false, "label": "name"})");
    mod_fixtures::write_file(folder / "mod_config.json",
                             R"({"mod_id": "fuzz_mod", "mod_version": "1.0.0", "vesk_version": "1.0.0",)"
                             R"( "storage": {"mode": "On", "whole": 3, "fine": 1e-3, "flag": true, "label": ""}})");
    return 0;
}
