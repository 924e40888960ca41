#pragma once
// The generator that emits native x86-64 code while the program runs. One instance serves one
// batch (every function of one translation context); the batch ends in one block of executable
// memory. Everything the generated code needs from the runtime arrives in LiveGeneratorInputs.
#include "N64Vesk/generator.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct CpuContext;

namespace N64Vesk {

namespace kit {
class Compiler;
struct Jump;
struct Label;
}

using NativeFunction = void(uint8_t* rdram, CpuContext* ctx);

// Plain function pointers: the generated code calls them directly.
struct LiveGeneratorInputs {
    uint32_t base_event_index = 0;  // added to every event index of the batch
    void (*cop0_status_write)(CpuContext* ctx, uint32_t value) = nullptr;
    int64_t (*cop0_status_read)(CpuContext* ctx) = nullptr;  // sign-extended
    void (*switch_error)(const char* function_name, uint32_t vram, uint32_t jtbl_vram) = nullptr;
    void (*do_break)(uint32_t vram) = nullptr;
    NativeFunction* (*get_function)(uint32_t vram) = nullptr;
    void (*syscall_handler)(uint8_t* rdram, CpuContext* ctx, uint32_t instruction_vram) = nullptr;
    void (*pause_self)(uint8_t* rdram) = nullptr;
    void (*trigger_event)(uint8_t* rdram, CpuContext* ctx, uint32_t event_index) = nullptr;
    // Run-time load addresses, indexed by section index; read by the code each time it runs.
    const int32_t* reference_section_addresses = nullptr;
    const int32_t* local_section_addresses = nullptr;
    void (*run_hook)(uint8_t* rdram, CpuContext* ctx, size_t hook_slot_index) = nullptr;
    std::unordered_map<size_t, size_t> entry_func_hooks;   // function index to hook slot
    std::unordered_map<size_t, size_t> return_func_hooks;  // function index to hook slot
    // Per section of the context: its index into local_section_addresses (low 16 bits used);
    // empty when the indices agree.
    std::vector<size_t> section_address_indices;
};

// Owns the code of a finished batch; the code must not run after this is destroyed.
class LiveGeneratorOutput {
public:
    LiveGeneratorOutput() = default;
    LiveGeneratorOutput(LiveGeneratorOutput&& other) noexcept;
    LiveGeneratorOutput& operator=(LiveGeneratorOutput&& other) noexcept;
    ~LiveGeneratorOutput();

    size_t num_reference_symbol_calls() const { return reference_symbol_calls.size(); }
    // (section index, offset within the section) of a reference call.
    std::pair<uint16_t, uint32_t> get_reference_symbol(size_t call_index) const;
    void set_reference_symbol_target(size_t call_index, const void* target);
    // Redirects every call of that import; an import without calls is ignored.
    void set_import_target(size_t import_index, const void* target);

    bool good = false;
    std::vector<std::unique_ptr<char[]>> kept_names;  // names the switch-error stubs pass
    std::vector<std::unique_ptr<const void*[]>> jump_tables;
    void* code = nullptr;
    size_t code_size = 0;
    std::vector<NativeFunction*> functions;  // by function index; null when never started
    // key = section index in bits 0-15, offset within the section in bits 32-63
    std::vector<std::pair<uint64_t, uintptr_t>> reference_symbol_calls;
    std::unordered_multimap<size_t, uintptr_t> import_calls;
    intptr_t executable_offset = 0;
};

struct LiveGeneratorState;
class CallSummaries;

// A set of guest registers: general registers in bits 0-31 of gprs, HI and LO in bits 32 and 33,
// floating-point register slots in fprs.
struct RegisterSet {
    static constexpr uint64_t hi = uint64_t{1} << 32, lo = uint64_t{1} << 33;
    uint64_t gprs = 0;
    uint32_t fprs = 0;
    static constexpr RegisterSet all() { return {~uint64_t{0}, ~uint32_t{0}}; }
    bool has_gpr(uint32_t n) const { return (gprs >> (n & 31) & 1) != 0; }
    bool has_fpr(uint32_t n) const { return (fprs >> (n & 31) & 1) != 0; }
    RegisterSet operator|(const RegisterSet& o) const { return {gprs | o.gprs, fprs | o.fprs}; }
    RegisterSet operator&(const RegisterSet& o) const { return {gprs & o.gprs, fprs & o.fprs}; }
    RegisterSet operator~() const { return {~gprs, ~fprs}; }
    bool operator==(const RegisterSet&) const = default;
};

// Which kept registers the next generator call stores to the context where it writes them back,
// and which it reloads or still needs afterwards (HI and LO: whether a multiply or divide keeps
// them; at a jump, branch or label: which kept registers the code after it reads, the only ones
// whose 32-bit results are sign-extended there). Everything unless told otherwise.
struct RegisterTransfer {
    RegisterSet store = RegisterSet::all();
    RegisterSet reload = RegisterSet::all();
    // General registers with a float copy of their low word in a spare XMM register, none unless
    // told otherwise. At a function's start: every register that gets one. At an mfc1: its
    // output's copy, which it writes. At an mtc1: its input's copy, which it reads instead.
    RegisterSet float_copies{};
    // The copies to take from their registers once the call is done (refresh_float_copies).
    RegisterSet refreshed_copies{};
    // Floating-point slots whose upper half is not read before the slot is written whole: a
    // single or word the call writes there may overwrite it. None unless told otherwise.
    RegisterSet free_upper_halves{};
    // Doublewords on the guest stack (at sp + offset) that a spare XMM register copies: every
    // sdc1 to one writes its copy too. At a function's start: the offsets. At an ldc1 of one:
    // whether the copy holds what memory holds (else the load fills it). At a label: the copies
    // loaded from memory on the way in that falls through to it.
    static constexpr size_t max_stack_copies = 4;
    std::array<int16_t, max_stack_copies> stack_copy_offsets{};
    uint8_t stack_copy_count = 0;
    uint8_t stack_copies_valid = 0;  // by index
    uint8_t stack_copies_filled = 0;
    // At a mult or multu: how many calls later the mflo comes that is the only reader of its LO
    // (0: none), where nothing between touches HI, LO or the mflo's register. The product goes
    // to that register at once (multiply_to). With product_high the same for an mfhi that is
    // the only reader of HI, where nothing reads LO.
    uint8_t product_to_mflo = 0;
    bool product_high = false;
    // At an integer comparison: how many calls later the beq or bne comes that tests its result
    // against zero and is its only reader until then (0: none), where nothing between writes
    // the comparison's inputs. The comparison is left out and the branch compares its inputs
    // itself. At that branch, fused_result: the comparison's result register, with its value
    // where the branch is taken (the other one where not), and on which ways it is read before
    // it is written again: the branch writes it there.
    uint8_t compare_to_branch = 0;
    struct FusedResult {
        uint8_t reg = 0;  // none
        bool taken_value = false;
        bool read_taken = false, read_not_taken = false;
    };
    FusedResult fused_result{};
    // At a label: a later jump leads back to it (a loop's head). It starts on an aligned block
    // of the code, wherever the code before it ends.
    bool loop_head = false;
    // At a function's start: whether its body reaches its locals (HI, LO, the condition flag,
    // the scratch of partial stores and of operations that lend kept registers).
    bool locals = true;
    // At a loop's head: the loop is a few operations long and calls nothing. It starts on a
    // block of its own, so that it fits one whole.
    bool short_loop = false;
    // At a jump, branch or label: the registers live after it that it does not extend (no upper
    // word of theirs is read before they are written whole); they may hold 32-bit results. At a
    // return: the sign-extended words it gives back as they are.
    RegisterSet kept_unextended{};
    // General registers whose value is the sign extension of their low word and which the call
    // reads only as such (a comparison's operands, a copy's input): it compares their low words,
    // or extends them on the way. None unless told otherwise.
    RegisterSet narrow_reads{};
    // General registers that stay in their host registers across the call where a body of the
    // batch is entered or left: at a function's start, those its callers hand over (the entry
    // for host code loads them from the context first and stores them after the body returns);
    // at a call of a function of the batch, those the caller and the callee's body keep in the
    // same host register, which the callee takes from it and leaves there. None unless told
    // otherwise.
    RegisterSet handed{};
};

// The guest registers a function should keep in host registers, best first: general registers,
// and floating-point registers (by slot) that no odd-register word access can reach.
struct RegisterPlan {
    std::vector<uint32_t> gprs;
    std::vector<uint32_t> fprs;
};

class LiveGenerator final : public Generator {
public:
    LiveGenerator(size_t num_funcs, const LiveGeneratorInputs& inputs);
    ~LiveGenerator();
    LiveGenerator(const LiveGenerator&) = delete;
    LiveGenerator& operator=(const LiveGenerator&) = delete;

    // Generates the batch's code. A failed output when anything could not be emitted; the
    // generator takes no further functions afterwards.
    LiveGeneratorOutput finish();
    bool is_errored() const { return errored; }
    // Guest registers the next function keeps in host registers; the generator takes as many
    // as it has room for. Without a plan everything stays in the context.
    void keep_in_registers(RegisterPlan plan);
    // Applies to every following call until the next transfer_next.
    void transfer_next(const RegisterTransfer& transfer) { next_transfer = transfer; }
    // Those float copies (see RegisterTransfer) from their general registers' current values.
    void refresh_float_copies(const RegisterSet& which);
    // What live translation has learnt of the batch's functions, some ahead of their turn.
    CallSummaries& call_summaries() { return *summaries; }
    // Whether a hook runs at the function's entry or return.
    bool hooked(size_t function_index) const;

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
    // Jumps to the label when the branch's relation holds: a branch whose delay slot has been
    // emitted before it, on both paths at once. The transfer's reload names what the label's
    // code reads, its store what the code that falls through reads.
    void branch_to(const BranchConditionDesc& op, const InstructionFields& fields, const std::string& label_name);
    void switch_start(const TranslationContext& context, const JumpTableInfo& jtbl, uint32_t reg) override;
    void switch_case(uint32_t, const std::string&) override {}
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
    // A mult or multu whose LO only a later mflo to rd reads: the low word of the product straight
    // into rd; HI as muldiv keeps it. With high, HI's word into rd, and neither HI nor LO kept.
    void multiply_to(InstrId instr_id, uint32_t reg1, uint32_t reg2, uint32_t rd, bool high = false);
    void syscall(uint32_t instr_vram) override;
    void do_break(uint32_t instr_vram) override;
    void pause_self() override;
    void trigger_event(uint32_t event_index) override;
    void comment(const std::string&) override {}
    bool takes_comments() const override { return false; }

private:
    std::unique_ptr<kit::Compiler> compiler;
    LiveGeneratorInputs inputs;
    std::unique_ptr<LiveGeneratorState> state;
    std::unique_ptr<CallSummaries> summaries;
    bool errored = false;
    RegisterTransfer next_transfer;

    void fail() { errored = true; }
    // The jump of a conditional branch: taken when the relation holds, or when it fails; straight
    // to emitted_target when that is given, else left to bind, with unextended_at_jump the kept
    // registers that may hold 32-bit results where it leaves. False when the branch cannot be
    // emitted.
    bool branch_jump(const BranchConditionDesc& op, const InstructionFields& fields, bool when_holds, kit::Jump& jump,
                     uint16_t& unextended_at_jump, const kit::Label* emitted_target = nullptr);
    // The relocated address of an instruction (sign-extended) into r0; false when it has none.
    bool emit_relocated_address(const InstructionFields& fields);
    void emit_run_hook(size_t hook_slot);
    void emit_native_arguments();
    // Those of the kept guest registers into their context slots, and back: around everything
    // that may read or write the context.
    void store_kept(const RegisterSet& which);
    void load_kept(const RegisterSet& which);
    // The same for the kept registers that host calls clobber (rdi, r8 and the float registers),
    // around a host call that cannot reach the context.
    void store_clobbered_kept(const RegisterSet& which);
    void load_clobbered_kept(const RegisterSet& which);
};

} // namespace N64Vesk
