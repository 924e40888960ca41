// Feeds stored configuration files to the config loader: the same bytes as a settings page's
// file (options of every kind, with dependencies) and as a mod's file, each with a valid
// backup beside it. Every loaded value must be of its option's kind, as the config pages
// assume; loaded values are written back out.
#include "vesk/config/config.h"
#include "vesk/config_path.h"
#include "vesk/file_backup.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using vesk::config::Config;

// The process id keeps fuzzers running side by side out of each other's files.
const fs::path folder = "/dev/shm/config-file-fuzz-" + std::to_string(getpid());

void add_options(Config& config) {
    const vesk::config::EnumOptions choices = {{0, "Off"}, {1, "On"}, {2, "Auto"}};
    config.add_enum_option("mode", "Mode", "", choices, 1);
    config.add_number_option("whole", "Whole", "", 0, 100, 1, 0, false, 25);
    config.add_number_option("fine", "Fine", "", 0, 1, 0.01, 2, false, 0.25);
    config.add_bool_option("flag", "Flag", "", true);
    vesk::config::ConfigOption label;
    label.id = "label";
    label.name = "Label";
    label.type = vesk::config::ConfigOptionType::String;
    label.data = vesk::config::ConfigOptionStringData{"text"};
    config.add_option(label);
    // Both dependencies match values that the backups store: "Off", which is 0, in the settings
    // and false for "flag" in the mod's file.
    config.add_option_disable_dependency("whole", "mode", {0});
    config.add_option_hide_dependency("fine", "flag", {vesk::config::ConfigValue(false)});
}

void check_kinds(const Config& config) {
    for (const vesk::config::ConfigOption& option : config.get_schema().options) {
        // Compares the position of the held alternative with the enum's number, so the value type
        // must list its alternatives in the order of ConfigOptionType.
        if (config.get_option_value(option.id).index() != static_cast<size_t>(option.type) ||
            config.get_temp_option_value(option.id).index() != static_cast<size_t>(option.type))
            std::abort();
    }
}

void write(const fs::path& path, const uint8_t* data, size_t size) {
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
}

void write(const fs::path& path, const std::string& text) {
    write(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fs::create_directories(folder / "mod_config");
    vesk::register_config_path(folder);
    // Registered after folder was constructed, so it runs before folder is destroyed. The
    // error_code overload keeps a failed removal from throwing during exit.
    std::atexit([] {
        std::error_code error;
        fs::remove_all(folder, error);
    });
    // Silences what is printed to stdout for each input; libFuzzer reports on stderr.
    return std::freopen("/dev/null", "w", stdout) != nullptr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // File and backup are written anew for each input, so that nothing saved by the previous run
    // decides how this one goes.
    write(folder / "general.json", data, size);
    write(vesk::backup_path(folder / "general.json"), R"({"mode": "Off", "whole": 7})");
    Config settings("General", "general", true);
    add_options(settings);
    settings.load({});
    check_kinds(settings);
    settings.save();

    write(folder / "mod_config" / "fuzz_mod.json", data, size);
    write(vesk::backup_path(folder / "mod_config" / "fuzz_mod.json"),
          R"({"mod_id": "fuzz_mod", "storage": {"flag": false}})");
    Config mod;
    // The same id as in the file name and in the backup's "mod_id".
    mod.set_id("fuzz_mod");
    add_options(mod);
    mod.load([](const nlohmann::json& document) {
        // On a document that is not an object find() returns end(), so arrays and plain numbers
        // are turned down without an exception. The end() tests must come before the iterators are
        // followed.
        auto id = document.find("mod_id");
        auto storage = document.find("storage");
        return id != document.end() && id->is_string() && storage != document.end() && storage->is_object();
    });
    check_kinds(mod);
    // dump() throws on text that is not valid UTF-8, and nothing here catches it, so a badly
    // loaded string would stop the fuzzer too.
    mod.to_json().dump();
    return 0;
}
