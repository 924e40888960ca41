#pragma once
// A function's generator calls, recorded so that the live generator gets them once it is known
// where each kept register must reach the context and where it is still needed.
#include "N64Vesk/function_analysis.h"
#include "N64Vesk/generator.h"
#include "N64Vesk/live_generator.h"

#include <functional>
#include <string>
#include <vector>

namespace N64Vesk {

class FunctionRecording final : public Generator {
public:
    void binary_op(const BinaryOpDesc& op, const InstructionFields& fields) override;
    void unary_op(const UnaryOpDesc& op, const InstructionFields& fields) override;
    void store_op(const StoreOpDesc& op, const InstructionFields& fields) override;
    void function_start(const std::string& function_name, size_t func_index) override;
    void function_end() override;
    void call_by_lookup(uint32_t target_vram) override;
    void call_by_register(uint32_t reg) override;
    void call_reference_symbol(const TranslationContext& context, uint16_t section_index, size_t symbol_index,
                               uint32_t target_section_offset) override;
    void call_function(const TranslationContext& context, size_t function_index) override;
    void call_by_name(const std::string& function_name) override;
    void before_call(const TranslationContext&) override {}
    void goto_label(const std::string& label_name) override;
    void label(const std::string& label_name) override;
    void jtbl_addend_declaration(const JumpTableInfo&, uint32_t) override {}
    void branch_condition(const BranchConditionDesc& op, const InstructionFields& fields) override;
    void branch_close() override;
    void switch_start(const TranslationContext& context, const JumpTableInfo& jtbl, uint32_t reg) override;
    void switch_case(uint32_t case_index, const std::string& target_label) override;
    void switch_error(uint32_t, uint32_t) override {}
    void switch_close() override {}
    void function_return(const TranslationContext& context, size_t func_index) override;
    void check_fr(uint32_t) override {}
    void check_nan(uint32_t, bool) override {}
    void cop0_status_read(uint32_t reg) override;
    void cop0_status_write(uint32_t reg) override;
    void cop1_cs_read(uint32_t reg) override;
    void cop1_cs_write(uint32_t reg) override;
    void muldiv(InstrId instr_id, uint32_t reg1, uint32_t reg2) override;
    void syscall(uint32_t instr_vram) override;
    void do_break(uint32_t instr_vram) override;
    void pause_self() override;
    void trigger_event(uint32_t event_index) override;
    void comment(const std::string&) override {}
    bool takes_comments() const override { return false; }

    // For each recorded call, what it stores and reloads: a write-back stores only the kept
    // registers written since they were last in the context, a reload (and a spill around a
    // host call) takes only those read before they are written again, and a multiply or divide
    // keeps HI and LO only when they are read. Registers the code reads are in their host
    // registers wherever it reads them.
    // A call of another function of the batch leaves the kept registers that keeping gives as
    // across for its callee in their host registers, neither stored nor reloaded; those it
    // gives as handed the callee takes in the same host registers and leaves there.
    // Of those handed over, as_they_are the callee takes without their 32-bit results extended,
    // and written_first it writes whole before it reads them, on every way (their values before
    // the call are dead).
    struct CallKeeping {
        RegisterSet across;
        RegisterSet handed;
        RegisterSet as_they_are;
        RegisterSet written_first;
    };
    using Keeping = std::function<CallKeeping(size_t callee)>;
    // handed: the registers this function's body takes from its callers in host registers and
    // leaves to them there (not in the context at its start, not stored at its returns); of
    // those, its returns give back given_as_they_are without their 32-bit results extended.
    std::vector<RegisterTransfer> transfers(const Keeping& keeping, const RegisterSet& handed,
                                            const RegisterSet& given_as_they_are) const;
    // Replays the calls into the generator (the calls that generator ignores left out), with
    // the transfers or with everything stored and reloaded everywhere.
    void replay(LiveGenerator& generator, bool with_transfers, const Keeping& keeping, const RegisterSet& handed,
                const RegisterSet& given_as_they_are) const;

    // The guest registers the function reads or writes itself, and those it writes (all of them
    // once it calls anything outside the batch or leaves to the runtime), and the functions of
    // the batch it calls.
    RegisterSet touched() const { return gathered(true); }
    // What the function's body does with the registers its callers hand over: those it may read
    // at all, and all 64 bits of, store or hand on before writing them whole, and those it writes
    // whole on every way to its returns; and the general registers that hold sign-extended words
    // on every way out of it (a call counts as leaving none such).
    struct EntryUse {
        RegisterSet read = RegisterSet::all();
        RegisterSet read_whole = RegisterSet::all();
        RegisterSet written{};
        RegisterSet words_out{};
    };
    EntryUse entry_use() const;
    RegisterSet written() const { return gathered(false); }
    std::vector<size_t> callees() const;
    // Whether the function's own code may call the host (calls of the batch's functions aside).
    bool calls_host() const;

private:
    enum class Kind : uint8_t {
        Binary, Unary, Store, Start, End, CallLookup, CallRegister, CallReference, CallFunction, CallName,
        Goto, Label, Branch, BranchClose, Switch, Return, Cop0Read, Cop0Write, Cop1Read, Cop1Write, MulDiv,
        Syscall, Break, Pause, TriggerEvent,
    };
    // How a call moves the kept registers between host registers and the context.
    enum class Flow : uint8_t {
        Plain,  // neither
        Sync,   // stores what was written, runs something that may read or write any register, reloads
        Spill,  // a host call clobbers some host registers: what is still needed goes through the context
        Return,
        Switch,
        Start,
    };
    struct Event {
        Kind kind;
        Flow flow = Flow::Plain;
        InstrId id{};
        uint16_t section = 0;
        uint32_t a = 0, b = 0;
        size_t index = 0;
        uint32_t cases_begin = 0, cases_end = 0;  // a switch's labels in cases
        const void* op = nullptr;
        InstructionFields fields{};
        std::string name;
        RegisterSet uses;   // read by the code, and registers written only in part
        RegisterSet defs;   // written
        RegisterSet kills;  // written whole
    };
    // The guest memory a load or store reaches.
    struct Reach {
        bool memory = false, store = false, exact = false;
        uint32_t base = 32;
        int32_t lo = 0, hi = 0;
    };
    const TranslationContext* context = nullptr;
    std::vector<Event> events;
    std::vector<JumpTableInfo> tables;
    std::vector<std::string> cases;  // the case labels of every switch, in order

    Event& add(Kind kind, Flow flow = Flow::Plain);
    RegisterSet gathered(bool with_reads) const;
    static uint32_t wide_reads(const Event& e);
    static int word_from_float(const Event& e);
    static int word_to_float(const Event& e);
    // The registers the event reads all 64 bits of (of the general registers: all it reads but
    // the operands of 32-bit operations, a 16-bit mask's input, and narrow, what it reads as
    // sign-extended words).
    static RegisterSet full_gpr_reads(const Event& e, const RegisterSet& narrow);
    // Whether the general register the event writes then holds a sign-extended word, when those
    // in sign_extended do before it.
    static bool writes_sign_extended(const Event& e, const RegisterSet& sign_extended);
    // Of the registers in sign_extended before the event, those it reads only as sign-extended
    // words (RegisterTransfer::narrow_reads).
    static RegisterSet narrow_reads(const Event& e, const RegisterSet& sign_extended);
    static Reach reach(const Event& e);
    // Whether any operation reaches the function's locals (RegisterTransfer::locals).
    bool uses_locals() const;
    // The successors of each event, event i's from first[i] to first[i + 1]: labels bind to their
    // first definition, a branch skips to its close (close_of[i], UINT32_MAX where it has none).
    struct ControlFlow {
        std::vector<uint32_t> first, successors, close_of;
    };
    // Whether the code from the loop head at index head to the jump back at index back is short
    // and calls nothing (RegisterTransfer::short_loop).
    bool short_loop(size_t head, size_t back) const;
    // Before each event: the general registers that hold sign-extended words on every way there.
    std::vector<RegisterSet> sign_extended_before(const ControlFlow& flow, const std::vector<RegisterSet>& across) const;
    // Before and after each event: the registers its host registers must hold; after it, those
    // of them whose upper word is read before being written whole, and the float slots whose
    // upper half is.
    struct Liveness {
        std::vector<RegisterSet> live_before, live_after, wide_after;
        std::vector<uint32_t> upper_live_after;
    };
    // The steps of transfers.
    ControlFlow control_flow() const;
    RegisterSet float_copy_registers() const;
    std::vector<RegisterSet> dirty_before(const ControlFlow& flow, const std::vector<RegisterSet>& across,
                                          const std::vector<RegisterSet>& handed, const RegisterSet& own) const;
    Liveness liveness(const ControlFlow& flow, const std::vector<RegisterSet>& dirty, const std::vector<RegisterSet>& across,
                      const std::vector<RegisterSet>& handed, const std::vector<RegisterSet>& as_they_are,
                      const std::vector<RegisterSet>& written_first, const RegisterSet& own,
                      const RegisterSet& given_as_they_are,
                      const std::vector<RegisterSet>& full_reads) const;
    void fuse_products(const std::vector<RegisterSet>& live_after, std::vector<RegisterTransfer>& transfers) const;
    void fuse_compares(const ControlFlow& flow, const std::vector<RegisterSet>& live_before,
                       std::vector<RegisterTransfer>& transfers) const;
    // The branch at index branch as it is emitted: on the inputs of the comparison at index
    // compare + 1 that it was fused with (RegisterTransfer::compare_to_branch), or as recorded
    // when compare is 0.
    std::pair<BranchConditionDesc, InstructionFields> emitted_branch(size_t branch, size_t compare) const;
    // Which doublewords on the guest stack keep a copy in an XMM register, and where a load of
    // one may take it (RegisterTransfer), over the control flow the successors give.
    void copy_stack_doublewords(const std::vector<uint32_t>& first, const std::vector<uint32_t>& successors,
                                std::vector<RegisterTransfer>& transfers) const;
    // For a branch whose delay slot can run before it: 1 + the delay slot's events, else 0.
    size_t delay_slot_before_branch(size_t branch) const;
    // For a goto whose label follows with no other way into the code between (the second copy
    // of a linking call's delay slot that nothing jumps to): the label's index, else 0.
    size_t label_past_dead_code(size_t go) const;
    void replay_event(LiveGenerator& generator, const Event& e, const RegisterTransfer& transfer) const;
    // A read of a status register into a GPR, or a write of one from a GPR: a sync with the context.
    void add_status_read(Kind kind, uint32_t reg);
    void add_status_write(Kind kind, uint32_t reg);
};

} // namespace N64Vesk
