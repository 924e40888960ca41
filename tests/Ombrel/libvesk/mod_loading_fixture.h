#pragma once
// Game-start loads through the runtime's own mod manager, whose display names the error box
// uses: mods written into a fresh application folder, scanned, and loaded.
#include "mod_fixtures.h"
#include "test_support/temp_dir.h"
#include "vesk/config_path.h"
#include "vesk/mod_facade.h"
#include "vesk/mods.h"
#include "vesk/rom_store.h"
#include "vesk/start.h"
#include "vesk/version.h"

#include <gtest/gtest.h>

namespace vesk::mods {
ModManager& mod_manager();
std::mutex& mod_mutex();
} // namespace vesk::mods

namespace mod_loading {

namespace fs = std::filesystem;
namespace mods = vesk::mods;
using mod_fixtures::Entry;

constexpr uint32_t base = 0x81000000;

struct ModFile {
    std::string file; // in the mods folder; a name without ".nvm" is a folder mod
    std::string id;
    std::string extra{};
    std::vector<Entry> files{};
};

class ModLoading : public testing::Test {
protected:
    ModLoading() {
        vesk::set_project_version({1, 0, 0, ""});
        std::lock_guard lock(mods::mod_mutex());
        mods::mod_manager().add_game_id("halvex");
    }

    // Replaces the opened mods by these, every one enabled unless its manifest says otherwise.
    void open(const std::vector<ModFile>& files) {
        folder = std::make_unique<test_support::TempDir>();
        vesk::register_config_path(folder->path());
        mods::initialize_mods();
        for (const ModFile& f : files) {
            std::vector<Entry> entries = f.files;
            entries.push_back({"mod.json", mod_fixtures::manifest(f.id, f.extra)});
            if (f.file.ends_with(".nvm")) {
                mod_fixtures::write_zip(mods::get_mods_directory() / f.file, entries);
            } else {
                fs::create_directories(mods::get_mods_directory() / f.file);
                for (const Entry& e : entries) mod_fixtures::write_file(mods::get_mods_directory() / f.file / e.name, e.data);
            }
        }
        testing::internal::CaptureStdout();
        mods::scan_mods();
        testing::internal::GetCapturedStdout();
    }

    // The error box text of a load, empty on success; output holds what the load printed.
    std::string load(const std::string& game_id = "halvex", const std::string& game_mode = "") {
        GameEntry game;
        game.mod_game_id = game_id;
        std::vector<mods::ModLoadErrorDetails> errors;
        testing::internal::CaptureStdout();
        {
            std::lock_guard lock(mods::mod_mutex());
            errors = mods::mod_manager().load_mods(game, game_mode, nullptr, 0x81000000, code_size);
        }
        output = testing::internal::GetCapturedStdout();
        return errors.empty() ? "" : vesk::mod_load_error_text(errors);
    }

    ~ModLoading() override {
        std::lock_guard lock(mods::mod_mutex());
        mods::mod_manager().unload_mods();
    }

    std::unique_ptr<test_support::TempDir> folder;
    uint32_t code_size = 0xDEAD;
    std::string output;
};

inline std::string box(const std::string& lines) { return "Error loading mods:\n\n" + lines; }

// Opened-mod order is the scan's; the expectations follow it.
inline std::vector<std::string> opened_ids(size_t count) {
    std::vector<std::string> ids;
    for (size_t i = 0; i < count; i++) ids.push_back(mods::get_mod_id(i));
    return ids;
}

inline std::string as_string(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Big-endian words, as "mod_binary.bin" holds them.
inline std::string words(std::initializer_list<uint32_t> values, size_t pad_to = 0) {
    std::string out;
    for (uint32_t v : values) {
        for (int shift = 24; shift >= 0; shift -= 8) out += char(v >> shift);
    }
    out.resize(std::max(out.size(), pad_to), '\0');
    return out;
}

class CodeModLoading : public ModLoading {
protected:
    // Guest memory from 0x80000000, filled with 0xAA; a test may load into guest instead.
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x1100000, 0xAA);
    uint8_t* guest = nullptr;
    uint8_t* rdram() { return guest != nullptr ? guest : memory.data(); }
    void SetUp() override { vesk::set_rom_contents({1, 2, 3, 4}); }

    std::string load_code(bool rom_view = true) {
        GameEntry game;
        game.mod_game_id = "halvex";
        game.use_rom_view_callback = !rom_view;
        std::vector<mods::ModLoadErrorDetails> errors;
        testing::internal::CaptureStdout();
        {
            std::lock_guard lock(mods::mod_mutex());
            errors = mods::mod_manager().load_mods(game, "", rdram(), base, code_size);
        }
        output = testing::internal::GetCapturedStdout();
        return errors.empty() ? "" : vesk::mod_load_error_text(errors);
    }
};

} // namespace mod_loading
