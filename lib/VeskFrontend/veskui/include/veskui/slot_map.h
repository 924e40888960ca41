#pragma once
// A paged table of values under versioned 32-bit keys: bits 0-11 slot, 12-19 page, 20-29
// version. A key stops resolving once its value is erased; values never move while live.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace veskui {

template <typename T>
class SlotMap {
public:
    static constexpr uint32_t page_size = 4096;
    static constexpr uint32_t index_mask = 0xFFFFF;
    static constexpr uint32_t version_shift = 20;
    static constexpr uint32_t version_mask = 0x3FF;
    // Freed keys wait here until more than this many are queued.
    static constexpr size_t reuse_after = 64;

    SlotMap() = default;
    SlotMap(const SlotMap&) = delete;
    SlotMap& operator=(const SlotMap&) = delete;
    ~SlotMap() { clear(); }

    template <typename... Args>
    uint32_t emplace(Args&&... args) {
        if (free_ids.size() > reuse_after) {
            const uint32_t key = free_ids.front();
            free_ids.pop_front();
            const uint32_t index = key & index_mask;
            Page& page = pages[index / page_size];
            T* value = page.values + index % page_size;
            value->~T();
            new (value) T(std::forward<Args>(args)...);
            page.slots[index % page_size].free = 0;
            ++count;
            return key;
        }
        if (pages.empty() || pages.back().count == page_size) {
            append_page();
        }
        Page& page = pages.back();
        const uint32_t slot = page.count;
        new (page.values + slot) T(std::forward<Args>(args)...);
        page.slots[slot] = SlotEntry{.version = 1, .free = 0};
        ++page.count;
        const uint32_t index = static_cast<uint32_t>(pages.size() - 1) * page_size + slot;
        if (index > max_index) {
            max_index = index;
        }
        ++count;
        return index | ((1u & version_mask) << version_shift);
    }

    // The value of a valid key, or null.
    T* find(uint32_t key) {
        const uint32_t index = key & index_mask;
        if (index > max_index || index / page_size >= pages.size()) {
            return nullptr;
        }
        Page& page = pages[index / page_size];
        if (page.slots == nullptr || index % page_size >= page.count ||
            page.slots[index % page_size].version != ((key >> version_shift) & version_mask) || page.values == nullptr) {
            return nullptr;
        }
        return page.values + index % page_size;
    }

    // The value stored at the key's index whatever its version; null for an index never taken.
    T* at_index(uint32_t key) {
        const uint32_t index = key & index_mask;
        if (index / page_size >= pages.size() || index % page_size >= pages[index / page_size].count) {
            return nullptr;
        }
        return pages[index / page_size].values + index % page_size;
    }

    // Takes the value of a valid key out; false (and nothing changed) for any other key.
    bool erase(uint32_t key, T& out) {
        T* value = find(key);
        if (value == nullptr) {
            return false;
        }
        out = std::move(*value);
        const uint32_t index = key & index_mask;
        SlotEntry& entry = pages[index / page_size].slots[index % page_size];
        const uint32_t version = (key >> version_shift) & version_mask;
        if (entry.free == 0 && entry.version != 0 && entry.version == version) {
            entry.version = static_cast<uint16_t>(version + 1);
            entry.free = 1;
            --count;
            // A slot whose versions are used up is retired: its next key could not resolve.
            if (version + 1 <= version_mask) {
                free_ids.push_back(index | ((version + 1) << version_shift));
            }
        }
        return true;
    }

    // Calls f(key, value) for every live slot in index order.
    template <typename F>
    void for_each(F&& f) {
        for (uint32_t index = 0; index <= max_index && index / page_size < pages.size(); ++index) {
            Page& page = pages[index / page_size];
            if (page.slots == nullptr || index % page_size >= page.count) {
                continue;
            }
            const SlotEntry& entry = page.slots[index % page_size];
            if (entry.free) {
                continue;
            }
            f(index | ((entry.version & version_mask) << version_shift), page.values[index % page_size]);
        }
    }

    // Destroys every value page by page and slot by slot; keys start again at index 0, version 1.
    // A value whose destruction erases other keys of this table (an element destroying its
    // children) is moved out first, so every slot stays a valid object until the end.
    void clear() {
        if constexpr (std::is_move_constructible_v<T>) {
            for (size_t page = 0; page < pages.size(); ++page) {
                for (uint32_t slot = 0; slot < pages[page].count; ++slot) {
                    [[maybe_unused]] T taken = std::move(pages[page].values[slot]);
                }
            }
        }
        for (Page& page : pages) {
            for (uint32_t slot = 0; slot < page.count; ++slot) {
                page.values[slot].~T();
            }
            std::free(page.allocation);
        }
        pages.clear();
        free_ids.clear();
        count = 0;
        max_index = 0;
    }

    uint32_t size() const { return count; }

private:
    struct SlotEntry {
        uint16_t version;
        uint8_t free;
    };
    struct Page {
        void* allocation;
        T* values;
        SlotEntry* slots;
        uint32_t count;
    };

    void append_page() {
        constexpr size_t values_bytes = (sizeof(T) * page_size + 15) / 16 * 16;
        void* allocation = std::aligned_alloc(16, values_bytes + sizeof(SlotEntry) * page_size + 16);
        if (allocation == nullptr) {
            throw std::bad_alloc();
        }
        auto* bytes = static_cast<unsigned char*>(allocation);
        auto* slots = reinterpret_cast<SlotEntry*>(bytes + values_bytes);
        for (uint32_t i = 0; i < page_size; ++i) {
            slots[i] = SlotEntry{.version = 0, .free = 0};
        }
        pages.push_back(Page{.allocation = allocation, .values = reinterpret_cast<T*>(bytes), .slots = slots, .count = 0});
    }

    std::vector<Page> pages;
    std::deque<uint32_t> free_ids;
    uint32_t count = 0;
    uint32_t max_index = 0;
};

} // namespace veskui
