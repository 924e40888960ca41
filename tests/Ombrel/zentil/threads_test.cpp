// Guest threads in the form translated code has: entry functions that call the natives.
#include "zentil/threads.h"

#include "test_cartridge/native_call.h"
#include "test_cartridge/shared_memory.h"
#include "test_support/child_test.h"
#include "vesk/exit_flag.h"
#include "vesk/guest_memory.h"
#include "vesk/overlays.h"
#include "zentil/callbacks.h"
#include "zentil/message_queues.h"
#include "zentil/natives.h"
#include "zentil/os_records.h"
#include "zentil/thread_queue.h"
#include "zentil/timers.h"

#include "platform/memory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_cartridge::call;
using test_cartridge::result;

constexpr uint32_t thread_a = 0x80340000;
constexpr uint32_t thread_b = 0x80340200;
constexpr uint32_t thread_c = 0x80340400;
constexpr uint32_t thread_idle = 0x80340600;
constexpr uint32_t queue = 0x80341000;
constexpr uint32_t ring = 0x80341020;
constexpr uint32_t second_queue = 0x80341100;
constexpr uint32_t second_ring = 0x80341120;
constexpr uint32_t message_out = 0x80341200;
constexpr uint32_t timer = 0x80341300;

constexpr uint32_t entry_a = 0x80350000;
constexpr uint32_t entry_b = 0x80350100;
constexpr uint32_t entry_c = 0x80350200;

// What the guest threads did, in order; only the running guest thread writes it.
std::vector<std::string> steps;
// Points at a semaphore on the stack of run(), so finish() may release it only while that run()
// still waits.
std::binary_semaphore* scenario_done = nullptr;

void log(const std::string& step) { steps.push_back(step); }

// Ends a scenario: the test thread may look, and this host thread never runs guest code again.
[[noreturn]] void finish() {
    // The caller remains the running guest thread and enters no native after this, so no other
    // guest thread gets a turn and steps holds still while the test reads it.
    scenario_done->release();
    auto* never = new std::binary_semaphore(0);
    while (true) {
        never->acquire();
    }
}

uint8_t* rdram() { return test_cartridge::shared_guest_memory(); }

void create(uint32_t t, int32_t id, uint32_t entry, int32_t priority, uint32_t arg = 0) {
    // The arguments are record, id, entry, argument, stack top and priority. The id picks the
    // stack: id 2 starts at 0x807E0000 - 0x2000 = 0x807DE000, so threads alive together need
    // different ids.
    call(osCreateThread_vesk, rdram(), {t, uint32_t(id), entry, arg, 0x807E0000 - 0x1000 * uint32_t(id), uint32_t(priority)});
}
void start(uint32_t t) { call(osStartThread_vesk, rdram(), {t}); }
// A record address of 0 means the calling thread, here as in priority_of and the stop and destroy
// natives.
void set_priority(uint32_t t, int32_t priority) { call(osSetThreadPri_vesk, rdram(), {t, uint32_t(priority)}); }
int32_t priority_of(uint32_t t) { return int32_t(result(call(osGetThreadPri_vesk, rdram(), {t}))); }
const OSThread* record(uint32_t t) { return reinterpret_cast<const OSThread*>(vesk::guest_pointer(rdram(), t)); }

class ThreadsTest : public testing::Test {
protected:
    // The test thread boots the scenario as the game start thread does.
    void run(TranslatedFunction* a, TranslatedFunction* b, TranslatedFunction* c = nullptr, int32_t a_id = 1) {
        // Runs one scenario from the test thread and blocks until a guest thread calls finish().
        // Everything A may use, entries and queues included, is set up before A starts, as A may
        // run at once.
        steps.clear();
        std::binary_semaphore done(0);
        scenario_done = &done;
        vesk::overlays::add_loaded_function(entry_a, a);
        vesk::overlays::add_loaded_function(entry_b, b);
        if (c != nullptr) {
            vesk::overlays::add_loaded_function(entry_c, c);
        }
        zentil::init_game_thread_flags();
        // Room for one message each: a single send fills a queue, and the next one has to wait.
        call(osCreateMesgQueue_vesk, rdram(), {queue, ring, 1});
        call(osCreateMesgQueue_vesk, rdram(), {second_queue, second_ring, 1});
        create(thread_a, a_id, entry_a, 10);
        start(thread_a);
        done.acquire();
        // Threads may still be stopped or wait in message queues, but one left in the running
        // queue would get a turn in the next scenario, which uses the same record addresses.
        EXPECT_TRUE(zentil::thread_queue_empty(rdram(), zentil::running_queue)) << "a scenario leaves no thread ready";
    }
};

TEST_F(ThreadsTest, EqualPrioritiesRunLastStartedFirstAndEndedThreadsHandOn) {
    run(
        [](uint8_t*, CpuContext*) {
            // B and C at 5 stay below A at 10, so starting them only makes them ready. C, started
            // last, goes ahead of B in the running queue and runs when A returns; C's return hands
            // on to B.
            create(thread_b, 2, entry_b, 5);
            create(thread_c, 3, entry_c, 5);
            start(thread_b);
            start(thread_c);
            log("A ends");
        },
        [](uint8_t*, CpuContext*) {
            log("B");
            finish();
        },
        [](uint8_t*, CpuContext*) { log("C ends"); });
    EXPECT_EQ(steps, (std::vector<std::string>{"A ends", "C ends", "B"}));
    EXPECT_EQ(record(thread_a)->started, 1);
}

TEST_F(ThreadsTest, PriorityChangesAndStops) {
    run(
        [](uint8_t*, CpuContext*) {
            create(thread_b, 2, entry_b, 5);
            start(thread_b);
            log("A started B");
            call(osStopThread_vesk, rdram(), {thread_b}); // another thread: no effect
            log("A stopped B");
            set_priority(0, 20);
            log("A raised itself to " + std::to_string(priority_of(0)));
            set_priority(0, 1); // below the ready B: gives way at once
            log("A back");
            finish();
        },
        [](uint8_t*, CpuContext*) {
            // B runs while A is still inside its priority call, but A's record already holds the
            // new 1.
            log("B sees A at " + std::to_string(priority_of(thread_a)));
            set_priority(thread_a, 1); // what A has: nothing happens
            log("B still");
            set_priority(thread_a, 4); // still below B
            log("B stops");
            // B stops itself inside this call and A, the only ready thread, returns from its
            // set_priority. Nobody starts B again, so the step logged after this must not show up.
            call(osStopThread_vesk, rdram(), {0});
            log("B never resumed");
        });
    EXPECT_EQ(steps, (std::vector<std::string>{"A started B", "A stopped B", "A raised itself to 20", "B sees A at 1",
                                               "B still", "B stops", "A back"}));
}

TEST_F(ThreadsTest, QueuesBlockAndWakeWaitingThreads) {
    run(
        [](uint8_t*, CpuContext*) {
            create(thread_b, 2, entry_b, 20);
            start(thread_b); // B runs at once and waits for a message
            log("A sends");
            // B at 20 takes over inside this send and runs until its own 1 has filled second_queue
            // and its jam has to wait. Only then does A log again.
            call(osSendMesg_vesk, rdram(), {queue, 7, 1}); // wakes B, which outranks A
            log("A receives");
            // Taking the 1 makes room, so B's jam of 2 completes and B runs on to its next wait
            // before A logs again. B writes nothing to message_out meanwhile, so A still reads 1
            // from the shared word.
            call(osRecvMesg_vesk, rdram(), {second_queue, message_out, 1}); // frees room for B
            log("A got " + std::to_string(vesk::load_u32(rdram(), message_out)));
            call(osRecvMesg_vesk, rdram(), {second_queue, message_out, 1});
            log("A got " + std::to_string(vesk::load_u32(rdram(), message_out)));
            finish();
        },
        [](uint8_t*, CpuContext*) {
            log("B waits");
            call(osRecvMesg_vesk, rdram(), {queue, message_out, 1});
            log("B got " + std::to_string(vesk::load_u32(rdram(), message_out)));
            call(osSendMesg_vesk, rdram(), {second_queue, 1, 1});
            log("B waits for room");
            call(osJamMesg_vesk, rdram(), {second_queue, 2, 1}); // full: waits like a send
            log("B jammed");
            call(osRecvMesg_vesk, rdram(), {queue, message_out, 1});
        });
    EXPECT_EQ(steps, (std::vector<std::string>{"B waits", "A sends", "B got 7", "B waits for room", "A receives",
                                               "B jammed", "A got 1", "A got 2"}));
}

bool host_thread_named(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        // Linux keeps at most 15 characters of a thread name, and the longest asked for here have
        // 14. A thread that ends during the walk has no readable comm and is passed over.
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) {
            return true;
        }
    }
    return false;
}

TEST_F(ThreadsTest, DestroyedThreadsRunNoMoreGuestCode) {
    run(
        [](uint8_t*, CpuContext*) {
            // Id 42 is used by no other scenario, so the wait at the end can't mistake a parked
            // host thread with id 2 for this one.
            create(thread_b, 42, entry_b, 5); // created, never started
            create(thread_c, 3, entry_c, 30);
            start(thread_c); // C runs at once and waits in the queue's receivers
            log("A destroys");
            call(osDestroyThread_vesk, rdram(), {thread_b});
            call(osDestroyThread_vesk, rdram(), {thread_c});
            // The first word of a message queue is the head of its waiting receivers; 0 means
            // nobody waits.
            log(vesk::load_u32(rdram(), queue) == 0 ? "C left the receivers" : "C still waits");
            // Were C still among the receivers, this send would wake it and, at 30 above A's 10,
            // let it log that it ran on.
            call(osSendMesg_vesk, rdram(), {queue, 1, 0});
            log("A ends");
            finish();
        },
        [](uint8_t*, CpuContext*) { log("B ran"); },
        [](uint8_t*, CpuContext*) {
            log("C waits");
            call(osRecvMesg_vesk, rdram(), {queue, message_out, 1});
            log("C ran on");
        });
    EXPECT_EQ(steps, (std::vector<std::string>{"C waits", "A destroys", "C left the receivers", "A ends"}));
    EXPECT_EQ(record(thread_b)->host_context_low | record(thread_b)->host_context_high, 0u);
    EXPECT_EQ(record(thread_c)->host_context_low | record(thread_c)->host_context_high, 0u);
    // The destroyed threads' host threads end by themselves.
    while (host_thread_named("Game Thread 42") || host_thread_named("Game Thread 3")) {
        std::this_thread::yield();
    }
}

TEST_F(ThreadsTest, ThreadsStopAndDestroyThemselvesAndWaitingThreadsKeepRaisedPriorities) {
    run(
        [](uint8_t*, CpuContext*) {
            create(thread_b, 2, entry_b, 20);
            // B at 20 outranks A, so it runs up to its own stop before A goes on. The second start
            // resumes it behind that stop rather than at its entry, which is why "B stops" appears
            // just once.
            start(thread_b);
            log("A starts B again");
            start(thread_b);
            log("A after B");
            call(osDestroyThread_vesk, rdram(), {thread_b}); // ended already: nothing to do
            create(thread_c, 3, entry_c, 15);
            start(thread_c); // C runs at once and waits for a message
            log("A lowers, then raises the waiting C");
            // C waits for a message and isn't ready, so neither change causes a switch, not even
            // the one to 30. Had the 5 stuck, C would wake below A and not have run when A
            // finishes.
            set_priority(thread_c, 5);
            set_priority(thread_c, 30);
            log("A sends");
            call(osSendMesg_vesk, rdram(), {queue, 9, 1}); // C wakes above A and runs first
            log("A ends");
            finish();
        },
        [](uint8_t*, CpuContext*) {
            log("B stops");
            call(osStopThread_vesk, rdram(), {0});
            log("B destroys itself");
            // Doesn't return: control goes back to A, and the record is left without a host
            // context, as checked at the end.
            call(osDestroyThread_vesk, rdram(), {0});
            log("B ran on");
        },
        [](uint8_t*, CpuContext*) {
            call(osRecvMesg_vesk, rdram(), {queue, message_out, 1});
            log("C got " + std::to_string(vesk::load_u32(rdram(), message_out)) + " at " +
                std::to_string(priority_of(0)));
        });
    EXPECT_EQ(steps, (std::vector<std::string>{"B stops", "A starts B again", "B destroys itself", "A after B",
                                               "A lowers, then raises the waiting C", "A sends", "C got 9 at 30", "A ends"}));
    EXPECT_EQ(record(thread_b)->host_context_low | record(thread_b)->host_context_high, 0u);
}

// A game that restarts a thread on its record: destroyed while it waits, created again at once.
// The old host thread ends beside the new one without looking at the record again.
TEST_F(ThreadsTest, ARecordDestroyedWhileWaitingTakesANewThreadAtOnce) {
    run(
        [](uint8_t*, CpuContext*) {
            // Each round leaves an old host thread that may still be ending when the next create
            // reuses the record; twenty rounds give the two many chances to overlap.
            for (int32_t round = 0; round < 20; ++round) {
                create(thread_b, 2, entry_b, 20);
                start(thread_b); // B runs at once and waits for a message
                call(osDestroyThread_vesk, rdram(), {thread_b});
            }
            // Another id and another entry make a mix-up visible: the old code would log its own
            // step, and the record has to keep id 4.
            create(thread_b, 4, entry_c, 20);
            start(thread_b);
            log("A ends");
            finish();
        },
        [](uint8_t*, CpuContext*) {
            call(osRecvMesg_vesk, rdram(), {queue, message_out, 1});
            log("old B ran on");
        },
        [](uint8_t*, CpuContext*) { log("new B ends"); });
    EXPECT_EQ(steps, (std::vector<std::string>{"new B ends", "A ends"}));
    EXPECT_EQ(record(thread_b)->id, 4);
}

// In a child process: the exit flag stays set for good.
TEST_F(ThreadsTest, CleanerJoinsEndedThreadsUntilTheExitFlag) {
    // The cleaner is started ahead of the scenario and runs until the exit flag, so the flag has
    // to be set before the join, which would otherwise not return.
    EXPECT_EXIT(
        {
            test_support::report_failures_on_stderr();
            zentil::start_thread_cleaner();
            run(
                [](uint8_t*, CpuContext*) {
                    // A runs under id 77 here, used nowhere else in these tests, so waiting for
                    // that name to vanish can only mean A. B stays parked in finish().
                    create(thread_b, 2, entry_b, 5);
                    start(thread_b);
                    log("A ends");
                },
                [](uint8_t*, CpuContext*) {
                    log("B");
                    finish();
                },
                nullptr, 77);
            EXPECT_EQ(steps, (std::vector<std::string>{"A ends", "B"}));
            while (host_thread_named("Game Thread 77")) {
                std::this_thread::yield();
            }
            vesk::set_exit_flag();
            zentil::join_thread_cleaner();
            test_support::exit_with_test_result();
        },
        testing::ExitedWithCode(0), "");
}

// Released by the idle thread once it runs, so the host thread can't post before A waits.
std::binary_semaphore idle_running(0);

TEST_F(ThreadsTest, IdleThreadDeliversHostMessages) {
    // A host thread (no game thread) posts once the idle thread runs, that is once A waits.
    std::thread poster([] {
        idle_running.acquire();
        EXPECT_EQ(zentil::send_message(rdram(), queue, 55, 0), 0);
    });
    run(
        [](uint8_t*, CpuContext*) {
            create(thread_idle, 9, entry_c, 0);
            // Priority 0 lies below A's 10: the idle thread gets no turn until A blocks in its
            // receive.
            start(thread_idle);
            log("A waits");
            call(osRecvMesg_vesk, rdram(), {queue, message_out, 1});
            log("A got " + std::to_string(vesk::load_u32(rdram(), message_out)));
            call(osDestroyThread_vesk, rdram(), {thread_idle}); // it waits in the running queue
            finish();
        },
        [](uint8_t*, CpuContext*) {},
        [](uint8_t* rdram, CpuContext*) {
            log("idle");
            // Comes after the log, so that "idle" is in steps before the message that wakes A can
            // be posted.
            idle_running.release();
            zentil::wait_forever(rdram);
        });
    poster.join();
    EXPECT_EQ(steps, (std::vector<std::string>{"A waits", "idle", "A got 55"}));
}

std::binary_semaphore idle_holds_a_kept_message(0);

double process_cpu_seconds() {
    timespec now{};
    // Counts the processor time of all threads in the process, so a spinning idle thread shows
    // although another thread measures.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A message kept for a full queue waits with the idle thread for the next message: until one
// comes, no thread can make room, and trying it again at once would only keep a processor busy.
TEST_F(ThreadsTest, IdleThreadWaitsBesideAKeptMessage) {
    // With this flag, a message of kind SP that finds its queue full is kept and tried again
    // later. The flags outlive the test, so they are reset at its end.
    zentil::set_message_requeue_flags({.sp = true});
    std::thread host([] {
        idle_holds_a_kept_message.acquire();
        const double before = process_cpu_seconds();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // A spinning idle thread would use close to 0.3 s of processor time during the 300 ms
        // sleep; half of that is the limit.
        EXPECT_LT(process_cpu_seconds() - before, 0.15) << "the idle thread spins";
        // This is the next message the idle thread waits for. It wakes A, whose first receive from
        // second_queue takes the 4 and makes room for the kept 5.
        zentil::send_message(rdram(), queue, 1, 0);
    });
    run(
        [](uint8_t*, CpuContext*) {
            create(thread_idle, 9, entry_c, 0);
            start(thread_idle);
            call(osSendMesg_vesk, rdram(), {second_queue, 4, 0}); // full now
            zentil::enqueue_external_message(second_queue, 5, false, zentil::MessageKind::SP);
            call(osRecvMesg_vesk, rdram(), {queue, message_out, 1});
            for (int n = 0; n < 2; ++n) {
                call(osRecvMesg_vesk, rdram(), {second_queue, message_out, 1});
                log("A got " + std::to_string(vesk::load_u32(rdram(), message_out)));
            }
            call(osDestroyThread_vesk, rdram(), {thread_idle});
            finish();
        },
        [](uint8_t*, CpuContext*) {},
        [](uint8_t* rdram, CpuContext*) {
            idle_holds_a_kept_message.release();
            zentil::wait_forever(rdram);
        });
    host.join();
    zentil::set_message_requeue_flags({});
    EXPECT_EQ(steps, (std::vector<std::string>{"A got 4", "A got 5"}));
}

// Polls for at most 2 s.
bool eventually(const std::function<bool()>& holds) {
    // The condition is called over and over until it holds, so it has to be cheap and change
    // nothing. One that first holds after the time is up counts as failed.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2); std::chrono::steady_clock::now() < end;) {
        if (holds()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Released by A at its third timer message, which shows the periodic timer and A's loop at work
// before the exit flag is set.
std::binary_semaphore looping(0);

// Threads of the game at quit that wait in each way: for a message, for room to send or jam, stopped,
// never started.
constexpr uint32_t waiting_threads[] = {0x80342000, 0x80342200, 0x80342400, 0x80342600, 0x80342800};
constexpr uint32_t full_queue = 0x80343000;
constexpr uint32_t full_ring = 0x80343020;
constexpr uint32_t empty_queue = 0x80343100;
constexpr uint32_t empty_ring = 0x80343120;
// Armed for 0x10000000 ticks, which at 46875 ticks a millisecond is about 5.7 s, far longer than
// the three 1 ms periods the test waits for.
constexpr uint32_t far_timer = 0x80343200;
constexpr uint32_t waiting_entry = 0x80350300;

void start_waiting_threads(uint8_t* rdram) {
    call(osCreateMesgQueue_vesk, rdram, {full_queue, full_ring, 1});
    call(osSendMesg_vesk, rdram, {full_queue, 0, 0});
    call(osCreateMesgQueue_vesk, rdram, {empty_queue, empty_ring, 1});
    vesk::overlays::add_loaded_function(waiting_entry, [](uint8_t* rdram, CpuContext* ctx) {
        // The thread argument, 0 to 3, picks the way of waiting. None of these waits is meant to
        // end, so getting past the switch is a failure.
        switch (ctx->gpr[vesk::r_a0]) {
        case 0: call(osRecvMesg_vesk, rdram, {empty_queue, message_out, 1}); break;
        case 1: call(osSendMesg_vesk, rdram, {full_queue, 1, 1}); break;
        case 2: call(osJamMesg_vesk, rdram, {full_queue, 2, 1}); break;
        case 3: call(osStopThread_vesk, rdram, {0}); break;
        }
        ADD_FAILURE() << "waiting thread " << ctx->gpr[vesk::r_a0] << " ran on";
    });
    for (uint32_t n = 0; n < 5; ++n) {
        create(waiting_threads[n], int32_t(20 + n), waiting_entry, 20, n);
        if (n != 4) {
            start(waiting_threads[n]); // it outranks the caller: it runs at once up to its wait
        }
    }
    // A one-shot timer still armed at quit.
    call(osSetTimer_vesk, rdram, {far_timer, 0, 0, 0x10000000, 0, 0, empty_queue, 3});
}

// A game's shape at quit: an idle thread waiting for good, threads waiting in every way, a timer
// armed, and a thread looping on a periodic timer. In a child process: the exit flag stays set for
// good.
TEST(ThreadsAtExit, NoHostThreadTouchesGuestMemoryOnceGuestCodeHasStopped) {
    // The order matters: the exit flag is set, the timer thread is told to stop, and the test
    // waits until guest code has stopped and the timer thread is gone. Only then is guest memory
    // closed, since before that threads may still use it.
    EXPECT_EXIT(
        {
            test_support::report_failures_on_stderr();
            vesk::overlays::add_loaded_function(entry_a, [](uint8_t* rdram, CpuContext*) {
                // The idle thread gives the process something to run whenever A and the waiting
                // threads all block; without it the process would end with no thread left to run.
                create(thread_idle, 9, entry_c, 0);
                start(thread_idle);
                start_waiting_threads(rdram);
                call(osSetTimer_vesk, rdram, {timer, 0, 0, 0, 0, 46875, queue, 1}); // every 1 ms
                for (int n = 1;; ++n) {
                    call(osRecvMesg_vesk, rdram, {queue, message_out, 1});
                    if (n == 3) {
                        looping.release();
                    }
                }
            });
            vesk::overlays::add_loaded_function(entry_c, [](uint8_t* rdram, CpuContext*) { zentil::wait_forever(rdram); });
            zentil::start_timer_thread(rdram());
            zentil::init_game_thread_flags();
            call(osCreateMesgQueue_vesk, rdram(), {queue, ring, 1});
            create(thread_a, 1, entry_a, 10);
            start(thread_a);
            looping.acquire();

            vesk::set_exit_flag();
            zentil::stop_timer_thread();
            EXPECT_TRUE(eventually(zentil::guest_code_stopped));
            EXPECT_TRUE(eventually([] { return !host_thread_named("Timer Thread"); }));
            // From here on a touch of guest memory ends the child with a fault.
            ASSERT_TRUE(platform::protect_memory(rdram(), vesk::guest_committed_size, platform::Protection::NoAccess));
            std::thread host([] {
                // Twenty rounds a millisecond apart push messages in through both host calls for
                // about 20 ms, which also gives leftover threads time to show a late access.
                for (int i = 0; i < 20; ++i) {
                    zentil::send_message(rdram(), queue, 2, 0);
                    zentil::enqueue_external_message(queue, 3, false, zentil::MessageKind::Timer);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            host.join();
            test_support::exit_with_test_result();
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(ThreadsTest, GuestThreadNamesComeFromTheGameOrTheId) {
    OSThread named{};
    named.id = 17;
    EXPECT_EQ(zentil::get_thread_name(&named), "Game Thread 17");
    // A registered name callback takes the place of the default name. The empty set afterwards
    // brings the default back for later tests.
    zentil::set_callbacks({}, {}, {}, {}, {}, {.get_game_thread_name = [](const OSThread* t) {
                              return "[Game] " + std::to_string(t->id);
                          }});
    EXPECT_EQ(zentil::get_thread_name(&named), "[Game] 17");
    zentil::set_callbacks({}, {}, {}, {}, {}, {});
    // The limit lies between 4, which is accepted, and 5, which throws instead of being clamped.
    EXPECT_THROW(zentil::set_native_thread_priority(5), std::runtime_error);
    EXPECT_NO_THROW(zentil::set_native_thread_priority(4));
}

TEST(ThreadsDeathTest, NoThreadLeftToRunIsReported) {
    struct Case {
        const char* name;
        TranslatedFunction* entry;
    };
    // In both cases A is the only guest thread and there is no idle thread, so once A returns or
    // blocks, the running queue is empty.
    const Case cases[] = {
        {"the only thread returns", [](uint8_t*, CpuContext*) {}},
        {"the only thread waits for a message",
         [](uint8_t*, CpuContext*) { call(osRecvMesg_vesk, rdram(), {queue, message_out, 1}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own child, as the report ends the process with status 1. The test
        // thread waits on a semaphore nobody releases, so that it doesn't end the child first.
        EXPECT_EXIT(
            {
                vesk::overlays::add_loaded_function(entry_a, c.entry);
                zentil::init_game_thread_flags();
                call(osCreateMesgQueue_vesk, rdram(), {queue, ring, 1});
                create(thread_a, 1, entry_a, 10);
                start(thread_a);
                std::binary_semaphore(0).acquire();
            },
            testing::ExitedWithCode(1), "No threads left to run!\n\nExiting with exit status '1'");
    }
}

} // namespace
