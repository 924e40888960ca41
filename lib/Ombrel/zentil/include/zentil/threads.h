#pragma once
// Guest threads. Each guest thread runs on a host thread of its own, but only one of them runs
// translated code at a time; the processor is handed on in priority order through the thread
// queues in guest memory. t is the guest address of a thread record; where stated, t 0 is the
// calling guest thread.
#include <cstdint>
#include <exception>
#include <string>

struct OSThread;

namespace zentil {

struct UltraThreadContext;

// Raised on the host thread of a destroyed guest thread to unwind its translated code.
class thread_terminated : public std::exception {};

// Returns once the new host thread has named itself; the thread runs only when started.
void create_thread(uint8_t* rdram, uint32_t t, int32_t id, uint32_t entry, uint32_t arg, uint32_t sp,
                   int32_t priority);
void start_thread(uint8_t* rdram, uint32_t t);
// Only the caller (t 0 or itself) can be stopped; any other thread is left alone.
void stop_thread(uint8_t* rdram, uint32_t t);
void destroy_thread(uint8_t* rdram, uint32_t t);
void set_thread_priority(uint8_t* rdram, uint32_t t, int32_t priority);
int32_t get_thread_priority(uint8_t* rdram, uint32_t t);

// Gives the processor to the head of the running queue and waits until resumed. The caller
// must already be in a waiting list, or be stopping.
void swap_to_next_thread(uint8_t* rdram);
// Lets a ready thread of higher priority run first.
void check_running_queue(uint8_t* rdram);
void schedule_running_thread(uint8_t* rdram, uint32_t t);
// Takes the place of an endless idle loop: delivers host messages and gives way to threads they
// made ready.
[[noreturn]] void wait_forever(uint8_t* rdram);
void wait_for_resumed(uint8_t* rdram, UltraThreadContext* context);

// The guest thread record the calling host thread runs, 0 when it runs none.
uint32_t this_thread();
// True on host threads that run translated code.
bool is_game_thread();
// Makes the calling host thread a game thread that runs no guest thread (the boot thread).
void init_game_thread_flags();

std::string get_thread_name(const OSThread* t);
void set_native_thread_name(const std::string& name);
// Levels 0 to 4; the host thread keeps its operating-system priority.
void set_native_thread_priority(int level);

// True once the exit flag is set and no guest thread can touch guest memory again: those
// blocked stay blocked for good, and the one that ran has parked at its next wait.
bool guest_code_stopped();

// Joins the host threads of ended guest threads until the exit flag is set.
void start_thread_cleaner();
void join_thread_cleaner();

} // namespace zentil
