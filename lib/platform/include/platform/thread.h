#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class ThreadPriority { Low, Normal, High, Highest };

// Names the calling thread for debuggers. Linux keeps at most 15 bytes; longer names are cut
// (at a UTF-8 character boundary), never rejected.
void set_thread_name(std::string_view name);
// The calling thread's name as the OS holds it.
std::string get_thread_name();
// The OS's id of the calling thread.
uint32_t current_thread_id();
// Best effort: unprivileged processes can usually only lower their priority.
void set_thread_priority(ThreadPriority priority);

// The base of the calling thread's GS segment, through which code translated at run time
// reaches guest memory. Whether the thread may read and write it with instructions of its own
// (rdgsbase, wrgsbase); and the system's way to change it, which returns the base it had.
bool thread_segment_instructions();
void* exchange_thread_segment_base(void* base);

// The longest name the OS keeps, in bytes.
constexpr size_t max_thread_name_length = 15;
// The name as set_thread_name stores it.
std::string truncate_thread_name(std::string_view name);

} // namespace platform
