/*
 * Remembers which guest queue and message the game wants for the SP, SI, AI and DP events, and
 * posts that message when host code signals one. The events mutex guards the registry, so a sender
 * sees a queue and message that belong together. Posting goes through the external message queue,
 * which game threads empty later.
 */
#include "zentil/events.h"

#include "events_internal.h"
#include "zentil/message_queues.h"

namespace zentil {

namespace {

struct EventRegistration {
    uint32_t mq = 0;
    uint32_t msg = 0;
};

struct EventRegistry {
    EventRegistration sp;
    EventRegistration si;
    EventRegistration ai;
    EventRegistration dp;
};
EventRegistry registry;

void post(EventRegistration EventRegistry::*registration, MessageKind kind) {
    std::lock_guard lock(events_mutex());
    const EventRegistration& event = registry.*registration;
    if (event.mq != 0) {
        enqueue_external_message(event.mq, event.msg, false, kind);
    }
}

} // namespace

std::mutex& events_mutex() {
    static std::mutex mutex;
    return mutex;
}

void set_event_message(uint8_t*, uint32_t event, uint32_t mq, uint32_t msg) {
    std::lock_guard lock(events_mutex());
    EventRegistration registration{.mq = mq, .msg = msg};
    // Other events are ignored; a repeated call replaces the pair, and a queue of 0 turns the
    // event off.
    switch (OSEvent(event)) {
    case OSEvent::SP: registry.sp = registration; break;
    case OSEvent::SI: registry.si = registration; break;
    case OSEvent::AI: registry.ai = registration; break;
    case OSEvent::DP: registry.dp = registration; break;
    }
}

void send_sp_message() { post(&EventRegistry::sp, MessageKind::SP); }
void send_si_message() { post(&EventRegistry::si, MessageKind::SI); }
void send_ai_message() { post(&EventRegistry::ai, MessageKind::AI); }
void send_dp_message() { post(&EventRegistry::dp, MessageKind::DP); }

} // namespace zentil
