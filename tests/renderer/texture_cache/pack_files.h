#pragma once

// Texture packs on disk for the loading tests: a scratch folder, files in it, and a file system
// wrapper that holds reads back until a test lets them through.

#include "tolvo/file_system.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace tolvo_test {

// A fresh folder under the temporary folder, removed with everything in it.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string &name) {
        path_ = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::string &relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

template <typename Bytes>
void writeFile(const std::filesystem::path &path, const Bytes &bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::string readFile(const std::filesystem::path &path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// A database listing each hash text with its path (without extension) and operation name.
struct DatabaseEntry {
    std::string hash;
    std::string path;
    std::string operation = "auto";
};

inline std::string databaseText(const std::vector<DatabaseEntry> &entries, const std::string &defaultOperation = "stream",
                                uint32_t hashVersion = 5) {
    std::string text = "{\"configuration\": {\"configurationVersion\": 3, \"hashVersion\": " +
                       std::to_string(hashVersion) + ", \"defaultOperation\": \"" + defaultOperation +
                       "\", \"defaultShift\": \"None\"}, \"textures\": [";
    for (size_t i = 0; i < entries.size(); i++) {
        text += std::string(i ? "," : "") + "{\"path\": \"" + entries[i].path + "\", \"hashes\": {\"tolvo\": \"" +
                entries[i].hash + "\"}, \"operation\": \"" + entries[i].operation + "\"}";
    }
    return text + "]}";
}

// Passes everything to the pack it wraps; a read (its getSize, the first step of every read)
// waits while the gate is closed, and the reads that began are listed.
class GatedFileSystem final : public Tolvo::FileSystem {
public:
    explicit GatedFileSystem(std::unique_ptr<Tolvo::FileSystem> inner) : inner(std::move(inner)) {}

    void close() {
        std::lock_guard lock(mutex);
        open = false;
    }
    // Notifies under the lock: the reader may destroy the gate as soon as it is let through.
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        condition.notify_all();
    }
    // Waits until count reads have begun.
    void waitForReads(size_t count) {
        std::unique_lock lock(mutex);
        condition.wait(lock, [&] { return paths.size() >= count; });
    }
    std::vector<std::string> readPaths() {
        std::lock_guard lock(mutex);
        return paths;
    }

    std::shared_ptr<Tolvo::FileSystemIteratorImplementation> begin() const override { return inner->begin(); }
    std::shared_ptr<Tolvo::FileSystemIteratorImplementation> end() const override { return inner->end(); }
    bool load(const std::string &path, uint8_t *destination, size_t size) const override {
        return inner->load(path, destination, size);
    }
    uint64_t getSize(const std::string &path) const override {
        {
            std::unique_lock lock(mutex);
            paths.push_back(path);
            condition.notify_all();
            condition.wait(lock, [&] { return open; });
        }
        return inner->getSize(path);
    }
    bool exists(const std::string &path) const override { return inner->exists(path); }
    std::string makeCanonical(const std::string &path) const override { return inner->makeCanonical(path); }

private:
    std::unique_ptr<Tolvo::FileSystem> inner;
    mutable std::mutex mutex;
    mutable std::condition_variable condition;
    mutable std::vector<std::string> paths;
    bool open = true;
};

} // namespace tolvo_test
