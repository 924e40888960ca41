#pragma once
// What a call inside a batch may do to the caller's kept registers, from recordings of the callee
// and of everything it calls, made ahead of their turn where a caller needs them.
#include "N64Vesk/live_generator.h"
#include "function_recording.h"

#include <functional>
#include <optional>
#include <vector>

namespace N64Vesk {

struct RecordedFunction {
    FunctionRecording recording;
    bool translated = false;
    RegisterPlan plan;
    bool hooked = false;  // a hook at its entry or return may read and write any register
};

class CallSummaries {
public:
    using Record = std::function<RecordedFunction(size_t function_index)>;

    explicit CallSummaries(size_t num_funcs) : entries(num_funcs) {}

    // The function's recording, made now unless a caller's summary needed it first.
    RecordedFunction take(size_t function_index, const Record& record);
    // Of a caller's kept registers (kept[h] in host register h, best first as planned), those
    // whose host register and value a call of the callee leaves alone (across): the callee and
    // everything it calls neither read nor write them, and none of their bodies uses that host
    // register; and those the callee's body keeps in the same host register (handed), which it
    // takes and leaves there.
    FunctionRecording::CallKeeping keeping(size_t callee, const std::vector<uint32_t>& kept, const Record& record);
    // The guest registers the function's body takes from its callers and leaves to them in host
    // registers, by index in kept_hosts: every register it keeps, unless a hook may read or write
    // the context at its entry or return, or it failed to translate. None for a function not
    // recorded yet.
    const std::vector<uint32_t>& body_registers(size_t function_index) const;
    // The guest registers a call of the function may change: it or anything it calls writes them
    // (all of them for a function not summarised yet).
    RegisterSet changed_by(size_t function_index) const;
    // The registers the function's body takes from its callers without their 32-bit results
    // extended: it reads no upper word of theirs before writing them whole. A way that leaves one
    // alone gives it back as it came. None for a function not summarised yet.
    RegisterSet taken_as_they_are(size_t function_index) const;
    // The registers the function's body writes whole on every way to its returns (a call counts
    // as writing nothing). None for a function not recorded yet.
    RegisterSet written_whole(size_t function_index) const;
    // The registers the function's body gives back to its callers without their 32-bit results
    // extended, of those it keeps in host registers: the ones that hold sign-extended words on
    // every way out of it. None for a function not recorded yet.
    RegisterSet given_as_they_are(size_t function_index) const;
    // Whether the function's body or anything it calls may call the host (true for one not
    // summarised yet).
    bool calls_host(size_t function_index) const;
    // Records the function and everything it may reach, and joins what they do along the calls.
    void summarise(size_t function_index, const Record& record);

private:
    struct Entry {
        std::optional<RecordedFunction> recorded;  // until taken
        bool seen = false;        // recorded, its own use known
        bool summarised = false;  // the summary below includes everything it calls
        RegisterSet touched;      // guest registers read or written
        RegisterSet written;
        size_t clobbered = 0;     // its body may change the first this many kept host registers
        bool host = true;         // it or anything it calls may call the host
        std::vector<size_t> callees;
        std::vector<uint32_t> body_registers;
        FunctionRecording::EntryUse use;
    };
    std::vector<Entry> entries;

    void see(size_t index, const Record& record);
};

} // namespace N64Vesk
