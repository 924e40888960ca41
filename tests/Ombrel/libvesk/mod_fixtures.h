#pragma once
// Mod containers for tests: archives written by libzip, and archives written byte by byte
// whose headers claim what the test asks.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mod_fixtures {

struct Entry {
    std::string name;
    std::string data;
};

// A zip archive written by libzip (deflated entries).
void write_zip(const std::filesystem::path& path, const std::vector<Entry>& entries);
std::vector<uint8_t> zip_bytes(const std::vector<Entry>& entries);

struct ForgedEntry {
    std::string name;
    std::string data;
    uint64_t claimed_size = 0; // uncompressed size written in both headers
    bool zip64 = false;        // the sizes go into a zip64 extra field
};

// A deflated zip archive written by hand.
std::string forged_zip(const std::vector<ForgedEntry>& entries);

// A "mod.json" for game "halvex" with the given id; extra members are merged in.
std::string manifest(const std::string& id, const std::string& extra_members = "");

void write_file(const std::filesystem::path& path, const std::string& data);
std::string read_file(const std::filesystem::path& path);

} // namespace mod_fixtures
