#include "platform/thread.h"

#include <asm/prctl.h>
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

std::string truncate_thread_name(std::string_view name) {
    if (name.size() <= max_thread_name_length) {
        return std::string(name);
    }
    size_t cut = max_thread_name_length;
    // Do not split a UTF-8 sequence: back up over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return std::string(name.substr(0, cut));
}

void set_thread_name(std::string_view name) {
    pthread_setname_np(pthread_self(), truncate_thread_name(name).c_str());
}

std::string get_thread_name() {
    char buffer[64] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
    return buffer;
}

void set_thread_priority(ThreadPriority priority) {
    int nice_value = 0;
    switch (priority) {
    case ThreadPriority::Low: nice_value = 5; break;
    case ThreadPriority::Normal: nice_value = 0; break;
    case ThreadPriority::High: nice_value = -5; break;
    case ThreadPriority::Highest: nice_value = -10; break;
    }
    // On Linux the nice value is per thread when addressed by thread id. Raising priority
    // needs privileges; failure leaves the thread as it was.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice_value);
}

} // namespace platform

namespace platform {

uint32_t current_thread_id() { return static_cast<uint32_t>(gettid()); }

bool thread_segment_instructions() {
    constexpr unsigned long fsgsbase = 1ul << 1;  // HWCAP2_FSGSBASE: the kernel enabled them
    static const bool enabled = (getauxval(AT_HWCAP2) & fsgsbase) != 0;
    return enabled;
}

void* exchange_thread_segment_base(void* base) {
    unsigned long previous = 0;
    syscall(SYS_arch_prctl, ARCH_GET_GS, &previous);
    syscall(SYS_arch_prctl, ARCH_SET_GS, reinterpret_cast<unsigned long>(base));
    return reinterpret_cast<void*>(previous);
}

} // namespace platform
