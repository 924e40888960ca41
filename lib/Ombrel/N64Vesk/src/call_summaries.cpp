/*
 * Works out what a call may do to registers by recording functions on demand and joining their
 * register use along the calls. see() records a function once and stores the effects of its own
 * body, summarise() widens these by what its callees do, and keeping() compares the result with a
 * caller's kept registers. The const queries never start a recording: for a function not yet
 * recorded or summarised they give the cautious answer. These facts stay in the entry after take()
 * has moved the recording out.
 */
#include "call_summaries.h"

#include "live_generator_internal.h"

#include <algorithm>

namespace N64Vesk {

RecordedFunction CallSummaries::take(size_t index, const Record& record) {
    see(index, record);
    if (!entries[index].recorded) return record(index);  // taken before
    RecordedFunction taken = std::move(*entries[index].recorded);
    // A moved-from optional still counts as filled, so without the reset a second take() would
    // return the emptied recording instead of making a new one.
    entries[index].recorded.reset();
    return taken;
}

void CallSummaries::see(size_t index, const Record& record) {
    Entry& entry = entries.at(index);
    if (entry.seen) return;
    entry.seen = true;
    entry.recorded = record(index);
    const RecordedFunction& r = *entry.recorded;
    // What a failed translation would have done is unknown; the batch fails anyway.
    entry.touched = r.translated && !r.hooked ? r.recording.touched() : RegisterSet::all();
    entry.written = r.translated && !r.hooked ? r.recording.written() : RegisterSet::all();
    entry.callees = r.recording.callees();
    entry.host = !r.translated || r.hooked || r.recording.calls_host();
    // Only the kept registers the body keeps in saved host registers outlive its own calls.
    entry.clobbered = std::min(r.plan.gprs.size(), live::first_clobbered_kept);
    if (r.translated && !r.hooked) {
        entry.body_registers = live::kept_registers(r.plan);
        entry.use = r.recording.entry_use();
    }
}

RegisterSet CallSummaries::changed_by(size_t index) const {
    return index < entries.size() && entries[index].summarised ? entries[index].written : RegisterSet::all();
}

RegisterSet CallSummaries::taken_as_they_are(size_t index) const {
    if (index >= entries.size() || !entries[index].summarised) return {};
    return ~entries[index].use.read_whole;
}

// Asks for seen, not summarised: use describes the body alone and is known once that is recorded.
RegisterSet CallSummaries::written_whole(size_t index) const {
    return index < entries.size() && entries[index].seen ? entries[index].use.written : RegisterSet{};
}

RegisterSet CallSummaries::given_as_they_are(size_t index) const {
    return index < entries.size() && entries[index].seen ? entries[index].use.words_out : RegisterSet{};
}

bool CallSummaries::calls_host(size_t index) const {
    return index >= entries.size() || !entries[index].summarised || entries[index].host;
}

const std::vector<uint32_t>& CallSummaries::body_registers(size_t index) const {
    // The result is a reference, so the empty list must outlive the call.
    static const std::vector<uint32_t> none;
    return index < entries.size() && entries[index].seen ? entries[index].body_registers : none;
}

void CallSummaries::summarise(size_t index, const Record& record) {
    if (entries.at(index).summarised) return;
    // Every function the callee may reach, then their uses joined along the calls until nothing
    // changes (calls may form cycles).
    std::vector<size_t> reached{index};
    // Goes by index because reached grows inside the loop. Callees already summarised are not
    // queued, as their entries have joined their own callees before.
    for (size_t i = 0; i < reached.size(); ++i) {
        see(reached[i], record);
        for (size_t callee : entries[reached[i]].callees)
            if (callee < entries.size() && !entries[callee].summarised &&
                std::find(reached.begin(), reached.end(), callee) == reached.end())
                reached.push_back(callee);
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t f : reached) {
            Entry& entry = entries[f];
            for (size_t callee : entry.callees) {
                if (callee >= entries.size()) {
                    entry.touched = entry.written = RegisterSet::all();
                    entry.clobbered = live::first_clobbered_kept;
                    entry.host = true;
                    continue;
                }
                const Entry& c = entries[callee];
                // Sets only gain registers and clobbered only rises, so the loop ends even on
                // cycles.
                const RegisterSet touched = entry.touched | c.touched, written = entry.written | c.written;
                const size_t clobbered = std::max(entry.clobbered, c.clobbered);
                const bool host = entry.host || c.host;
                if (!(touched == entry.touched) || !(written == entry.written) || clobbered != entry.clobbered ||
                    host != entry.host)
                    changed = true;
                entry.touched = touched;
                entry.written = written;
                entry.clobbered = clobbered;
                entry.host = host;
            }
        }
    }
    // Marks the whole group, so a later summarise() of any member returns at once.
    for (size_t f : reached) entries[f].summarised = true;
}

FunctionRecording::CallKeeping CallSummaries::keeping(size_t callee, const std::vector<uint32_t>& kept,
                                                      const Record& record) {
    if (callee >= entries.size()) return {};
    summarise(callee, record);
    const Entry& entry = entries[callee];
    FunctionRecording::CallKeeping keeping;
    // Starts past the host registers that the callee or its callees may change: with clobbered 3
    // and five kept registers below the limit, only h = 3 and 4 are examined.
    for (size_t h = entry.clobbered; h < std::min(kept.size(), live::first_clobbered_kept); ++h)
        if (!entry.touched.has_gpr(kept[h])) keeping.across.gprs |= uint64_t{1} << (kept[h] & 31);
    // The position must match too: a guest register that both keep, but in different host
    // registers, is not handed.
    for (size_t h = 0; h < std::min(kept.size(), entry.body_registers.size()); ++h)
        if (entry.body_registers[h] == kept[h]) keeping.handed.gprs |= uint64_t{1} << (kept[h] & 31);
    // A hooked or untranslated callee has no body_registers, so handed and both sets cut from it
    // are empty.
    keeping.as_they_are = keeping.handed & taken_as_they_are(callee);
    keeping.written_first = keeping.handed & ~entry.use.read & entry.use.written;
    return keeping;
}

} // namespace N64Vesk
