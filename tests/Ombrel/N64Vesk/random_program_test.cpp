// Seeded random MIPS programs, run translated and under qemu-mips (32-bit code, 32-bit FPU mode)
// or qemu-mips64 (64-bit code, 64-bit FPU mode): integer and floating-point arithmetic, loads
// and stores at every alignment, loops (some with a path placed after the return), branches
// with their delay slots, calls between the generated functions (nested, some through
// registers, some of a function by itself) and syscalls that end them. The registers,
// floating-point registers and data memory at the end must agree. N64VESK_DIFFERENTIAL_SEEDS
// sets how many seeds each test runs (default 24).
#include "N64Vesk/mod_symbols.h"
#include "platform/process.h"
#include "reference_program.h"
#include "test_support/temp_dir.h"
#include "vesk/guest_memory.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace N64Vesk::test {
namespace {

constexpr uint32_t kCodeBase = 0x00420000;  // the generated functions, back to back
constexpr uint32_t kDataBase = 0x00430000;  // the data the loads and stores use, in $28
constexpr uint32_t kDataSize = 256;
constexpr uint32_t kDataReg = 28;
constexpr uint32_t kOuterCounter = 25, kInnerCounter = 24;
// How many more levels a function calling itself may go down; set by function 0.
constexpr uint32_t kDepth = 26;
// A function that calls has a frame: its return address at 0, then doubles from 8 on.
constexpr uint32_t kFrameSize = 24, kFrameDoubles = 2;
// The syscall the programs make (sched_yield, whose result is 0 in v0 and no error in a3), by
// its number in 32-bit and in 64-bit code.
constexpr uint32_t kYield32 = 4162, kYield64 = 5023;

// Written by the generated code: everything but the loop counters, $26/$27 (the harness's; $26
// also counts the depth of calls of a function by itself),
// $28 (the data base), $29 (the stack) and $31 (return addresses).
bool writable(uint32_t r) { return (r >= 1 && r <= 23) || r == 30; }

struct Program {
    bool wide = false;                        // 64-bit code under qemu-mips64
    std::vector<std::vector<std::string>> functions;  // function 0 calls the others
    uint64_t gpr[32] = {};
    uint64_t fpr[32] = {};
    uint8_t data[kDataSize] = {};
};

class Generator {
public:
    Generator(uint32_t seed, bool wide) : random(seed) { program.wide = wide; }

    Program run() {
        for (uint32_t r = 1; r < 32; ++r) program.gpr[r] = initial_value();
        for (uint32_t r = 0; r < 32; ++r) program.fpr[r] = random() | uint64_t(random()) << 32;
        for (uint8_t& byte : program.data) byte = uint8_t(random());
        program.gpr[kDataReg] = kDataBase;
        for (uint32_t r = 0; r < 32; ++r) extended[r] = is_extended(program.gpr[r]);
        const int leaves = 1 + int(random() % 3);
        program.functions.resize(1 + leaves);
        // Generated last first: a function may call those after it, directly or through a
        // register.
        in_leaf = true;
        for (int f = leaves; f >= 1; --f) {
            code = &program.functions[size_t(f)];
            forget();  // called from anywhere
            first_callee = uint32_t(f) + 1;
            self = uint32_t(f);
            const bool calls = f < leaves && pick(3) != 0;
            framed = calls;
            if (calls) frame_start();
            body(6 + random() % 10, calls, false);
            if (calls && pick(2) == 0) {
                self_call();
                body(random() % 4, false, false);
            }
            if (pick(4) == 0) {
                end_with_syscall();
            } else if (calls) {
                frame_end();
            } else {
                emit("jr $31");
                delay_slot();
            }
            place_after_return();
        }
        in_leaf = false;
        first_callee = 1;
        self = 0;
        code = &program.functions[0];
        finite.clear();
        for (uint32_t r = 0; r < 32; ++r) extended[r] = is_extended(program.gpr[r]);
        framed = true;
        frame_start();
        emit(fmt::format("addiu ${},$0,{}", kDepth, 1 + pick(2)));
        body(20 + random() % 30, true, false);
        if (pick(4) == 0) end_with_syscall();
        else frame_end();
        place_after_return();
        return program;
    }

private:
    std::mt19937 random;
    Program program;
    std::vector<std::string>* code = nullptr;
    bool extended[32] = {};     // holds a sign-extended word (what 32-bit operations take)
    std::set<uint32_t> finite;  // floating-point registers holding small, finite values
    bool finite_double[32] = {};
    int labels = 0;
    bool in_leaf = false;        // loops count in the inner counter and call nothing
    bool framed = false;         // the function has a frame on the stack
    uint32_t first_callee = 1;   // the functions the one being generated may call start here
    uint32_t self = 0;           // the one being generated, when it may call itself (not 0)
    std::vector<std::string> after_return;  // code the function places after its return

    // The frame's doubles start as zeros: every value they hold later is a finite double, as
    // zeros in the upper word (sign and exponent) or anything in the lower leave it.
    void frame_start() {
        emit(fmt::format("{} $29,$29,-{}", program.wide ? "daddiu" : "addiu", kFrameSize));
        emit(program.wide ? "sd $31,0($29)" : "sw $31,0($29)");
        for (uint32_t at = 8; at < 8 + 8 * kFrameDoubles; at += 4) emit(fmt::format("sw $0,{}($29)", at));
    }
    void frame_end() {
        emit(program.wide ? "ld $31,0($29)" : "lw $31,0($29)");
        emit("jr $31");
        emit(fmt::format("{} $29,$29,{}", program.wide ? "daddiu" : "addiu", kFrameSize));
    }
    // A syscall ends a translated function: the runtime reads and writes the context, then the
    // function returns (the emulator returns with the jr that follows).
    void end_with_syscall() {
        if (framed) {
            emit(program.wide ? "ld $31,0($29)" : "lw $31,0($29)");
            emit(fmt::format("{} $29,$29,{}", program.wide ? "daddiu" : "addiu", kFrameSize));
        }
        emit(fmt::format("addiu $2,$0,{}", program.wide ? kYield64 : kYield32));
        emit("syscall");
        emit("jr $31");
        emit("nop");
    }

    // The frame's doubles: loaded and stored whole, partly overwritten through sp or through
    // another pointer, read as integers.
    void stack() {
        const uint32_t at = 8 + 8 * pick(kFrameDoubles);
        std::vector<uint32_t> doubles;
        for (uint32_t r : finite)
            if (finite_double[r]) doubles.push_back(r);
        switch (pick(6)) {
        case 0: case 1:
            if (!doubles.empty()) return emit(fmt::format("sdc1 $f{},{}($29)", doubles[pick(uint32_t(doubles.size()))], at));
            [[fallthrough]];
        case 2: {
            const uint32_t d = float_register();
            emit(fmt::format("ldc1 $f{},{}($29)", d, at));
            finite.insert(d);
            finite_double[d] = true;
            return;
        }
        case 3: {  // zeros into the upper word, anything into the lower (the double stays finite)
            static const char* stores[] = {"sb", "sh", "sw"};
            const uint32_t kind = pick(3), size = 1u << kind, lower = pick(2);
            return emit(fmt::format("{} ${},{}($29)", stores[kind], lower ? source() : 0, at + 4 * lower + size * pick(4 / size)));
        }
        case 4: {  // the address leaves the register again: the two runs' stacks differ
            const uint32_t t = destination(), lower = pick(2), value = lower ? source() : 0;
            emit(fmt::format("{} ${},$29,{}", program.wide ? "daddiu" : "addiu", t, at));
            emit(fmt::format("sw ${},{}(${})", value == t ? 0 : value, 4 * lower, t));
            emit(fmt::format("addiu ${},$0,{}", t, pick(100)));
            wrote(t, true);
            return;
        }
        default: {
            const uint32_t d = destination();
            emit(fmt::format("{} ${},{}($29)", pick(2) ? "lw" : "lbu", d, at + 4 * pick(2)));
            wrote(d, true);
            return;
        }
        }
    }

    static bool is_extended(uint64_t v) { return v == uint64_t(int64_t(int32_t(v))); }

    uint64_t initial_value() {
        const uint64_t edges[] = {0, 1, 0xFFFFFFFFFFFFFFFFull, 0x7FFFFFFF, 0xFFFFFFFF80000000ull, 0x8000, 31, 32, 63};
        uint64_t v = random() % 4 == 0 ? edges[random() % std::size(edges)] : random() | uint64_t(random()) << 32;
        if (!program.wide) v = uint64_t(int64_t(int32_t(v)));
        return v;
    }

    void emit(const std::string& line) { code->push_back(line); }

    uint32_t pick(uint32_t n) { return random() % n; }
    uint32_t destination() {
        for (;;)
            if (const uint32_t r = 1 + pick(31); writable(r)) return r;
    }
    // Any register whose value is the same in both runs; a word input, if asked, is extended.
    uint32_t source(bool word = false) {
        for (int tries = 0; tries < 64; ++tries) {
            const uint32_t r = pick(32);
            if (r == 26 || r == 27 || r == 29 || r == 31) continue;
            if (word && program.wide && !extended[r]) continue;
            return r;
        }
        return 0;
    }
    void wrote(uint32_t r, bool is_word) { extended[r] = is_word || !program.wide; }

    struct Known {
        std::set<uint32_t> finite;
        bool finite_double[32];
        bool extended[32];
    };
    Known known() const {
        Known k{finite, {}, {}};
        std::copy(std::begin(finite_double), std::end(finite_double), k.finite_double);
        std::copy(std::begin(extended), std::end(extended), k.extended);
        return k;
    }
    // Where two paths meet only what holds on both is known.
    void join(const Known& other) {
        std::set<uint32_t> both;
        for (uint32_t r : finite)
            if (other.finite.contains(r) && finite_double[r] == other.finite_double[r]) both.insert(r);
        finite = both;
        for (uint32_t r = 0; r < 32; ++r) extended[r] = extended[r] && other.extended[r];
    }
    void forget() {
        finite.clear();
        for (uint32_t r = 0; r < 32; ++r) extended[r] = !program.wide || r == 0 || r == kDataReg;
    }

    std::string label() { return fmt::format("L{}_{}", program.functions.size(), labels++); }

    // One instruction that is not a jump (also what fills delay slots).
    void simple() {
        const uint32_t kinds = program.wide ? 13 : 10;
        const uint32_t kind = pick(kinds + 3);
        if (kind >= kinds) {
            if (framed) stack();
            else simple();
            return;
        }
        switch (kind) {
        case 0: case 1: {  // three-register word arithmetic
            static const char* ops[] = {"addu", "subu", "and", "or", "xor", "nor", "slt", "sltu", "sllv", "srlv", "srav"};
            const char* op = ops[pick(std::size(ops))];
            const std::string name = op;
            const bool word = name == "addu" || name == "subu" || name == "sllv" || name == "srlv" || name == "srav";
            const uint32_t d = destination(), s = source(word), t = source(word);
            emit(fmt::format("{} ${},${},${}", op, d, name.ends_with('v') ? t : s, name.ends_with('v') ? s : t));
            const bool logic = name == "and" || name == "or" || name == "xor" || name == "nor";
            wrote(d, word || name.starts_with("slt") || (logic && extended[s] && extended[t]));
            return;
        }
        case 2: {  // shifts by a constant
            static const char* ops[] = {"sll", "srl", "sra"};
            const uint32_t d = destination(), t = source(true);
            emit(fmt::format("{} ${},${},{}", ops[pick(3)], d, t, pick(32)));
            wrote(d, true);
            return;
        }
        case 3: case 4: {  // immediates
            static const char* ops[] = {"addiu", "andi", "ori", "xori", "slti", "sltiu", "lui"};
            const std::string op = ops[pick(std::size(ops))];
            const uint32_t d = destination(), s = source(op == "addiu");
            const uint32_t imm = pick(4) == 0 ? pick(8) : pick(0x10000);
            if (op == "lui") emit(fmt::format("lui ${},{:#x}", d, imm));
            else emit(fmt::format("{} ${},${},{:#x}", op, d, s, op == "addiu" || op.starts_with("slt") ? int16_t(imm) : int(imm)));
            // andi gives a small positive value; ori and xori keep an extended input extended.
            wrote(d, op == "addiu" || op == "lui" || op.starts_with("slt") || op == "andi" || extended[s]);
            return;
        }
        case 5: {  // multiply and divide; divisors are kept from 1 to 0x7FFF
            const uint32_t a = source(true), b = source(true), t = destination();
            const uint32_t kind2 = pick(4);
            if (kind2 >= 2) {
                emit(fmt::format("andi ${},${},0x7FFF", t, b));
                emit(fmt::format("ori ${},${},1", t, t));
                wrote(t, true);
                emit(fmt::format("{} $0,${},${}", kind2 == 2 ? "div" : "divu", a == t ? 0 : a, t));
            } else {
                emit(fmt::format("{} ${},${}", kind2 == 0 ? "mult" : "multu", a, b));
            }
            const uint32_t d = destination();
            emit(fmt::format("{} ${}", pick(2) ? "mflo" : "mfhi", d));
            wrote(d, true);
            return;
        }
        case 6: case 7: return memory();
        case 8: return floating();
        case 9: {  // a base register near the data, then an access through it
            const uint32_t b = destination();
            const int32_t at = int32_t(pick(kDataSize / 4) * 4);
            const int32_t shift = int32_t(pick(64)) - 32;
            emit(fmt::format("addiu ${},$28,{}", b, at - shift * 4));
            wrote(b, true);
            if (pick(2)) {
                // Sometimes the loaded word replaces the base, as in a walk along a list.
                const uint32_t d = pick(3) == 0 ? b : destination();
                emit(fmt::format("lw ${},{}(${})", d, shift * 4, b));
                wrote(d, true);
            } else {
                emit(fmt::format("sw ${},{}(${})", source(), shift * 4, b));
            }
            return;
        }
        case 10: {  // doubleword arithmetic
            static const char* ops[] = {"daddu", "dsubu", "dsllv", "dsrlv", "dsrav"};
            const char* op = ops[pick(std::size(ops))];
            const uint32_t d = destination(), s = source(), t = source();
            const bool shift = std::string(op).ends_with('v');
            emit(fmt::format("{} ${},${},${}", op, d, shift ? t : s, shift ? s : t));
            wrote(d, false);
            return;
        }
        case 11: {
            static const char* ops[] = {"dsll", "dsrl", "dsra", "dsll32", "dsrl32", "dsra32", "daddiu"};
            const std::string op = ops[pick(std::size(ops))];
            const uint32_t d = destination(), s = source();
            if (op == "daddiu") emit(fmt::format("daddiu ${},${},{}", d, s, int16_t(pick(0x10000))));
            else emit(fmt::format("{} ${},${},{}", op, d, s, pick(32)));
            wrote(d, false);
            return;
        }
        case 12: {
            const uint32_t a = source(), b = source(), t = destination();
            const uint32_t kind2 = pick(4);
            if (kind2 >= 2) {
                emit(fmt::format("andi ${},${},0x7FFF", t, b));
                emit(fmt::format("ori ${},${},1", t, t));
                wrote(t, true);
                emit(fmt::format("{} $0,${},${}", kind2 == 2 ? "ddiv" : "ddivu", a == t ? 0 : a, t));
            } else {
                emit(fmt::format("{} ${},${}", kind2 == 0 ? "dmult" : "dmultu", a, b));
            }
            const uint32_t d = destination();
            emit(fmt::format("{} ${}", pick(2) ? "mflo" : "mfhi", d));
            wrote(d, false);
            return;
        }
        }
    }

    void memory() {
        struct Access {
            const char* op;
            uint32_t size;  // alignment; 1 for the unaligned forms
            bool load, word_result, wide_only;
        };
        static const Access accesses[] = {
            {"lb", 1, true, true, false},   {"lbu", 1, true, true, false},  {"lh", 2, true, true, false},
            {"lhu", 2, true, true, false},  {"lw", 4, true, true, false},   {"lwl", 1, true, true, false},
            {"lwr", 1, true, true, false},  {"sb", 1, false, false, false}, {"sh", 2, false, false, false},
            {"sw", 4, false, false, false}, {"swl", 1, false, false, false}, {"swr", 1, false, false, false},
            {"lwu", 4, true, false, true},  {"ld", 8, true, false, true},  {"ldl", 1, true, false, true},
            {"ldr", 1, true, false, true},  {"sd", 8, false, false, true}, {"sdl", 1, false, false, true},
            {"sdr", 1, false, false, true},
        };
        for (;;) {
            const Access& a = accesses[pick(std::size(accesses))];
            if (a.wide_only && !program.wide) continue;
            const std::string op = a.op;
            const uint32_t offset = pick((kDataSize - 8) / a.size) * a.size;
            if (a.load) {
                const uint32_t d = destination();
                // The partial-word loads merge into the register: on 64-bit code only from an
                // extended word, where the two CPUs' rules agree.
                if ((op == "lwl" || op == "lwr") && program.wide && !extended[d]) continue;
                emit(fmt::format("{} ${},{}($28)", op, d, offset));
                wrote(d, a.word_result);
            } else {
                emit(fmt::format("{} ${},{}($28)", op, source(), offset));
            }
            return;
        }
    }

    uint32_t float_register() {
        // 32-bit FPU mode: even registers only (odd singles are the halves of their pairs).
        return program.wide ? pick(32) : 2 * pick(16);
    }

    // Floating point on small values only: no NaN, whose bits the two machines choose apart.
    void floating() {
        const uint32_t kind = pick(9);
        if (kind == 6) {  // raw bits from memory or an integer register
            const uint32_t f = float_register();
            const uint32_t form = pick(program.wide ? 3 : 2);
            if (form == 0) emit(fmt::format("lwc1 $f{},{}($28)", f, pick(kDataSize / 4 - 1) * 4));
            else if (form == 1) emit(fmt::format("ldc1 $f{},{}($28)", f, pick(kDataSize / 8 - 1) * 8));
            else emit(fmt::format("dmtc1 ${},$f{}", source(), f));
            finite.erase(f);
            return;
        }
        if (kind == 0 || finite.size() < 2) {  // a small integer, converted
            const uint32_t t = destination(), f = float_register(), s = source();
            emit(fmt::format("andi ${},${},0xFFFF", t, s));
            wrote(t, true);
            emit(fmt::format("mtc1 ${},$f{}", t, f));
            const bool dbl = pick(2);
            emit(fmt::format("cvt.{}.w $f{},$f{}", dbl ? 'd' : 's', f, f));
            finite.insert(f);
            finite_double[f] = dbl;
            return;
        }
        std::vector<uint32_t> regs(finite.begin(), finite.end());
        const uint32_t a = regs[pick(uint32_t(regs.size()))];
        std::vector<uint32_t> same;
        for (uint32_t r : regs)
            if (finite_double[r] == finite_double[a]) same.push_back(r);
        const uint32_t b = same[pick(uint32_t(same.size()))];
        const char fmt_char = finite_double[a] ? 'd' : 's';
        switch (kind) {
        case 1: case 2: {
            static const char* ops[] = {"add", "sub", "mul"};
            const uint32_t d = float_register();
            const char* op = ops[pick(3)];
            emit(fmt::format("{}.{} $f{},$f{},$f{}", op, fmt_char, d, a, b));
            // Products grow fast: they are stored but not combined again.
            if (std::string(op) == "mul") finite.erase(d);
            else {
                finite.insert(d);
                finite_double[d] = finite_double[a];
            }
            return;
        }
        case 3: {  // compare and branch on the flag
            static const char* conds[] = {"eq", "lt", "le"};
            emit(fmt::format("c.{}.{} $f{},$f{}", conds[pick(3)], fmt_char, a, b));
            const std::string skip = label();
            emit(fmt::format("{} {}", pick(2) ? "bc1t" : "bc1f", skip));
            const uint32_t d = destination();
            emit(fmt::format("addiu ${},${},1", d, d));
            wrote(d, true);
            simple_no_float();
            emit(skip + ":");
            return;
        }
        case 4: {  // back to memory or an integer register
            if (finite_double[a]) emit(fmt::format("sdc1 $f{},{}($28)", a, pick(kDataSize / 8 - 1) * 8));
            else emit(fmt::format("swc1 $f{},{}($28)", a, pick(kDataSize / 4 - 1) * 4));
            const uint32_t d = destination();
            if (!finite_double[a] || program.wide) {
                emit(fmt::format("{} ${},$f{}", finite_double[a] ? "dmfc1" : "mfc1", d, a));
                wrote(d, !finite_double[a]);
            }
            return;
        }
        case 6: case 7: case 8: {  // moves, signs and conversions between the formats
            const uint32_t d = float_register();
            const uint32_t form = pick(3);
            if (form == 0 && finite_double[a]) emit(fmt::format("mov.d $f{},$f{}", d, a));
            else if (form == 1) emit(fmt::format("{}.{} $f{},$f{}", pick(2) ? "neg" : "abs", fmt_char, d, a));
            else emit(fmt::format("cvt.{}.{} $f{},$f{}", finite_double[a] ? 's' : 'd', fmt_char, d, a));
            const bool converted = code->back().starts_with("cvt");
            finite.insert(d);
            finite_double[d] = converted ? !finite_double[a] : finite_double[a];
            return;
        }
        case 5: {  // truncation of a value that fits
            const uint32_t d = float_register();
            emit(fmt::format("trunc.w.{} $f{},$f{}", fmt_char, d, a));
            finite.erase(d);
            const uint32_t g = destination();
            emit(fmt::format("mfc1 ${},$f{}", g, d));
            wrote(g, true);
            return;
        }
        }
    }

    void simple_no_float() {
        for (;;) {
            const size_t before = code->size();
            const Known known_before = known();
            simple();
            // Only a one-word instruction that leaves the floating-point registers alone may fill
            // a delay slot.
            if (code->size() == before + 1 && finite == known_before.finite && !code->back().ends_with(':')) return;
            code->resize(before);
            restore(known_before);
        }
    }

    void restore(const Known& k) {
        finite = k.finite;
        std::copy(std::begin(k.finite_double), std::end(k.finite_double), finite_double);
        std::copy(std::begin(k.extended), std::end(k.extended), extended);
    }

    void delay_slot() { simple_no_float(); }

    // The function calls itself, one level deeper while the depth lasts: the callee has the
    // caller's plan of registers.
    void self_call() {
        const std::string skip = label();
        emit(fmt::format("blez ${},{}", kDepth, skip));
        emit("nop");
        emit(fmt::format("addiu ${},${},-1", kDepth, kDepth));
        emit(fmt::format("jal F{}", self));
        delay_slot();
        emit(fmt::format("addiu ${},${},1", kDepth, kDepth));
        emit(skip + ":");
        after_call();
    }

    // A path a loop takes now and then, placed after the function's return as compilers place
    // it, and back into the loop from there.
    void rare_path() {
        const std::string rare = label(), back = label();
        emit(fmt::format("{} ${},${},{}", pick(2) ? "beq" : "bne", source(), source(), rare));
        delay_slot();
        const Known not_taken = known();
        std::vector<std::string>* const loop_code = code;
        code = &after_return;
        emit(rare + ":");
        for (uint32_t k = 1 + pick(4); k > 0; --k) simple();
        emit("b " + back);
        delay_slot();
        code = loop_code;
        join(not_taken);
        emit(back + ":");
    }
    void place_after_return() {
        code->insert(code->end(), after_return.begin(), after_return.end());
        after_return.clear();
    }

    // The callee leaves its registers as it likes: nothing is known of them.
    void after_call() {
        finite.clear();
        for (bool& e : extended) e = !program.wide;
        extended[0] = extended[kDataReg] = true;
    }

    // A series of instructions: plain ones, forward branches, counted loops and calls.
    void body(uint32_t length, bool calls, bool in_loop) {
        for (uint32_t i = 0; i < length; ++i) {
            const uint32_t kind = pick(20);
            if (kind < 13) {
                simple();
            } else if (kind < 16) {  // a forward branch over a few instructions
                const std::string skip = label();
                static const char* two[] = {"beq", "bne", "beql", "bnel"};
                static const char* one[] = {"blez", "bgtz", "bltz", "bgez", "blezl", "bgtzl", "bltzl", "bgezl"};
                // The result is written again after the branch where overwritten is set: then
                // only the branch may read it (or the delay slot, or the code it skips).
                uint32_t overwritten = 0;
                std::optional<Known> early;  // where a branch before the comparison went to skip
                if (pick(3) == 0) {  // a comparison the branch tests, as compilers write it
                    const uint32_t d = destination();
                    // Sometimes in the delay slot of an earlier branch to the same place.
                    const bool in_slot = pick(4) == 0;
                    if (in_slot) emit(fmt::format("{} ${},${},{}", pick(2) ? "beq" : "bne", source(), source(), skip));
                    if (pick(2)) emit(fmt::format("{} ${},${},${}", pick(2) ? "slt" : "sltu", d, source(), source()));
                    else emit(fmt::format("{} ${},${},{}", pick(2) ? "slti" : "sltiu", d, source(), int16_t(pick(4) ? pick(16) - 8 : pick(0x10000))));
                    wrote(d, true);
                    if (in_slot) early = known();
                    // Plain code between, which may also write the comparison's inputs or result.
                    for (uint32_t k = pick(4) == 0 ? 1 + pick(2) : 0; k > 0; --k) simple_no_float();
                    static const char* tests[] = {"bne", "beq", "bnel", "beql"};
                    emit(fmt::format("{} ${},$0,{}", tests[pick(4)], d, skip));
                    if (pick(2)) overwritten = d;
                } else if (pick(2)) {
                    emit(fmt::format("{} ${},${},{}", two[pick(4)], source(), source(), skip));
                } else {
                    emit(fmt::format("{} ${},{}", one[pick(8)], source(), skip));
                }
                // A likely branch runs its delay slot only when taken.
                const bool likely = code->back().find("l ") != std::string::npos;
                const Known before_slot = known();
                delay_slot();
                const Known taken = known();
                if (likely) restore(before_slot);
                for (uint32_t k = pick(4); k > 0; --k) simple();
                emit(skip + ":");
                join(taken);  // the skipped instructions may not have run
                if (early) join(*early);
                if (overwritten != 0) {
                    emit(fmt::format("addiu ${},$0,{}", overwritten, pick(100)));
                    wrote(overwritten, true);
                }
            } else if (kind < 18 && !in_loop) {  // a counted loop
                const uint32_t counter = in_leaf ? kInnerCounter : kOuterCounter;
                const std::string top = label();
                emit(fmt::format("addiu ${},$0,{}", counter, 1 + pick(5)));
                emit(top + ":");
                forget();  // later iterations start where the body ended
                body(2 + pick(6), calls && !in_leaf, true);
                if (pick(2) == 0) rare_path();
                emit(fmt::format("addiu ${},${},-1", counter, counter));
                const bool likely = pick(2);
                emit(fmt::format("{} ${},$0,{}", likely ? "bnel" : "bne", counter, top));
                const Known before_slot = known();
                delay_slot();
                if (likely) restore(before_slot);  // the loop ends without the delay slot
            } else if (calls && first_callee < program.functions.size()) {
                const uint32_t callee = first_callee + pick(uint32_t(program.functions.size()) - first_callee);
                if (self != 0 && pick(3) == 0) {
                    self_call();
                } else if (pick(4) == 0) {  // through a register: the callee is found at run time
                    emit(fmt::format("lui $27,%hi(F{})", callee));
                    emit(fmt::format("addiu $27,$27,%lo(F{})", callee));
                    emit("jalr $27");
                    delay_slot();
                } else if (pick(5) == 0) {  // a linking branch: it calls when the relation holds
                    emit(fmt::format("{} ${},F{}", pick(2) ? "bgezal" : "bltzal", source(), callee));
                    delay_slot();
                } else {
                    // Sometimes a branch past the call into its delay slot, which then runs alone.
                    const std::string slot = pick(4) == 0 ? label() : "";
                    if (!slot.empty()) {
                        emit(fmt::format("{} ${},${},{}", pick(2) ? "beq" : "bne", source(), source(), slot));
                        emit("nop");
                    }
                    emit(fmt::format("jal F{}", callee));
                    if (!slot.empty()) emit(slot + ":");
                    delay_slot();
                }
                after_call();
            } else {
                simple();
            }
        }
    }
};

struct Outcome {
    bool good = false;
    uint64_t gpr[32] = {};
    uint64_t fpr[32] = {};
    uint8_t data[kDataSize] = {};
};

// The assembly of a whole program for the emulator: the harness loads every register, calls
// function 0, stores every register and writes data, registers and floating-point registers
// (the registers' block follows the data).
std::string assembly_of(const Program& p) {
    const bool w = p.wide;
    const char* load = w ? "ld" : "lw";
    const char* store = w ? "sd" : "sw";
    const char* fload = w ? "ldc1" : "lwc1";
    const char* fstore = w ? "sdc1" : "swc1";
    const int slot = w ? 8 : 4;
    std::string s = "\t.set noreorder\n\t.set noat\n\t.set gp=64\n";
    s += "\t.section .text.harness,\"ax\"\n\t.globl __start\n__start:\n";
    s += "\tlui $26,%hi(state)\n\taddiu $26,$26,%lo(state)\n";
    for (int r = 0; r < 32; ++r) s += fmt::format("\t{} $f{},{}($26)\n", fload, r, 32 * slot + r * slot);
    for (int r = 1; r < 32; ++r)
        if (r != 26 && r != 27 && r != 29 && r != 31) s += fmt::format("\t{} ${},{}($26)\n", load, r, r * slot);
    s += "\tjal F0\n\tnop\n";
    s += "\tlui $26,%hi(state)\n\taddiu $26,$26,%lo(state)\n";
    for (int r = 1; r < 32; ++r) s += fmt::format("\t{} ${},{}($26)\n", store, r, r * slot);
    for (int r = 0; r < 32; ++r) s += fmt::format("\t{} $f{},{}($26)\n", fstore, r, 32 * slot + r * slot);
    s += fmt::format("\taddiu $2,$0,{}\n\taddiu $4,$0,1\n\tlui $5,%hi(memory)\n\taddiu $5,$5,%lo(memory)\n", w ? 5001 : 4004);
    s += fmt::format("\taddiu $6,$0,{}\n\tsyscall\n", 64 * slot + int(kDataSize));
    s += fmt::format("\taddiu $2,$0,{}\n\taddiu $4,$0,0\n\tsyscall\n", w ? 5058 : 4001);
    s += "1:\tb 1b\n\tnop\n";
    s += "\t.section .text.generated,\"ax\"\n";
    for (size_t f = 0; f < p.functions.size(); ++f) {
        s += fmt::format("F{}:\n", f);
        for (const std::string& line : p.functions[f]) s += line.ends_with(':') ? line + "\n" : "\t" + line + "\n";
    }
    s += "\t.section .data.state,\"aw\"\n\t.align 3\nstate:\n";
    for (int r = 0; r < 32; ++r) s += w ? fmt::format("\t.dword {:#x}\n", p.gpr[r]) : fmt::format("\t.word {:#x}\n", uint32_t(p.gpr[r]));
    for (int r = 0; r < 32; ++r) s += w ? fmt::format("\t.dword {:#x}\n", p.fpr[r]) : fmt::format("\t.word {:#x}\n", uint32_t(p.fpr[r]));
    s += "\t.section .data.memory,\"aw\"\nmemory:\n";
    for (uint8_t byte : p.data) s += fmt::format("\t.byte {}\n", byte);
    return s;
}

uint64_t big_endian(const std::string& bytes, size_t at, int size) {
    uint64_t v = 0;
    for (int i = 0; i < size; ++i) v = v << 8 | uint8_t(bytes[at + i]);
    return v;
}

// Builds the program; under the emulator, its outcome; and the generated functions' code.
Outcome run_emulated(const Program& p, std::vector<uint8_t>& code, std::vector<uint32_t>& function_sizes) {
    Outcome out;
    test_support::TempDir dir;
    std::ofstream(dir / "program.s") << assembly_of(p);
    // The harness, then the generated code and the memory on pages of their own.
    std::ofstream(dir / "program.ld") << fmt::format(
        "SECTIONS {{\n . = 0x00410000;\n .text : {{ *(.text.harness) }}\n . = {:#x};\n .gen : {{ *(.text.generated) }}\n"
        " . = {:#x};\n .mem : {{ *(.data.memory) *(.data.state) }}\n}}\n",
        kCodeBase, kDataBase);
    const std::vector<std::string> flags = p.wide ? std::vector<std::string>{"-mabi=64"} : std::vector<std::string>{"-mabi=32", "-mfp32"};
    std::vector<std::string> build = {MIPS_GCC, "-march=vr4300", "-EB", "-nostdlib", "-static", "-no-pie", "-fno-pic",
                                      "-mno-abicalls", "-Wl,-T," + (dir / "program.ld").string(), "-Wl,-e,__start",
                                      "-Wl,--build-id=none", (dir / "program.s").string(), "-o", (dir / "program.elf").string()};
    build.insert(build.begin() + 1, flags.begin(), flags.end());
    const platform::ProcessResult built = platform::run_process(build);
    if (built.exit_code != 0) {
        ADD_FAILURE() << "the program did not build:\n" << built.output << assembly_of(p);
        return out;
    }
    const platform::ProcessResult copied = platform::run_process(
        {MIPS_OBJCOPY, "-O", "binary", "-j", ".gen", (dir / "program.elf").string(), (dir / "code.bin").string()});
    std::ifstream binary(dir / "code.bin", std::ios::binary);
    code.assign(std::istreambuf_iterator<char>(binary), {});
    uint32_t total = 0;
    for (const auto& function : p.functions) {
        uint32_t words = 0;
        for (const std::string& line : function) words += line.ends_with(':') ? 0 : 1;
        function_sizes.push_back(4 * words);
        total += 4 * words;
    }
    if (copied.exit_code != 0 || code.size() != total) {
        ADD_FAILURE() << "the generated code is not where it should be";
        return out;
    }
    const platform::ProcessResult run = platform::run_process({p.wide ? QEMU_MIPS64 : QEMU_MIPS, (dir / "program.elf").string()});
    const int slot = p.wide ? 8 : 4;
    if (run.exit_code != 0 || run.output.size() != size_t(64 * slot + kDataSize)) {
        ADD_FAILURE() << "the emulator did not run the program (exit code " << run.exit_code << "):\n" << assembly_of(p);
        return out;
    }
    for (uint32_t i = 0; i < kDataSize; ++i) out.data[i] = uint8_t(run.output[i]);
    for (int r = 0; r < 32; ++r) out.gpr[r] = big_endian(run.output, kDataSize + size_t(r * slot), slot);
    for (int r = 0; r < 32; ++r) out.fpr[r] = big_endian(run.output, kDataSize + size_t(32 * slot + r * slot), slot);
    out.good = true;
    return out;
}

int32_t section_address[1] = {int32_t(kCodeBase)};

Outcome run_translated(const Program& p, const std::vector<uint8_t>& code, const std::vector<uint32_t>& sizes) {
    Outcome out;
    SymbolFileWriter writer;
    WrittenSection section{.vram = kCodeBase, .size = uint32_t(code.size())};
    uint32_t offset = 0;
    for (size_t f = 0; f < sizes.size(); ++f) {
        writer.exports.push_back({uint32_t(section.functions.size()), writer.name(fmt::format("F{}", f))});
        section.functions.push_back({offset, sizes[f]});
        offset += sizes[f];
    }
    writer.sections.push_back(section);
    TranslationContext context;
    LiveGeneratorInputs inputs = quiet_inputs(section_address);
    // The syscall as the emulator makes it; anything else in v0 is left to show as a mismatch.
    inputs.syscall_handler = [](uint8_t*, CpuContext* ctx, uint32_t) {
        if (ctx->gpr[2] == kYield32 || ctx->gpr[2] == kYield64) ctx->gpr[2] = ctx->gpr[7] = 0;
    };
    if (parse_mod_symbols(writer.bytes(), code, {}, context) != ModSymbolsResult::Good) {
        ADD_FAILURE() << "the symbol file was not read";
        return out;
    }
    context.code_bytes = code;
    testing::internal::CaptureStdout();
    Batch batch = translate_batch(std::move(context), inputs);
    testing::internal::GetCapturedStdout();
    if (!batch.good) {
        ADD_FAILURE() << "the program was not translated";
        return out;
    }
    batch.make_current();  // for the calls through registers
    GuestSpace guest;
    CpuContext& ctx = guest.fresh_context();
    if (p.wide) ::cop0_status_write(&ctx, vesk::status_fr_bit);
    for (uint32_t r = 1; r < 32; ++r)
        if (r != 29) ctx.gpr[r] = p.gpr[r];
    for (uint32_t r = 0; r < 32; ++r) {
        if (p.wide) ctx.fpr[r].u64 = p.fpr[r];
        else vesk::set_fpr_u32(ctx, r, uint32_t(p.fpr[r]));
    }
    vesk::copy_to_guest(guest.rdram(), kDataBase, p.data, kDataSize);
    batch.function("F0")(guest.rdram(), &ctx);
    for (uint32_t r = 0; r < 32; ++r) out.gpr[r] = p.wide ? ctx.gpr[r] : uint32_t(ctx.gpr[r]);
    for (uint32_t r = 0; r < 32; ++r) out.fpr[r] = p.wide ? ctx.fpr[r].u64 : vesk::fpr_u32(ctx, r);
    vesk::copy_from_guest(guest.rdram(), kDataBase, out.data, kDataSize);
    out.good = true;
    return out;
}

int seed_count() {
    const char* text = std::getenv("N64VESK_DIFFERENTIAL_SEEDS");
    const int n = text != nullptr ? std::atoi(text) : 0;
    return n > 0 ? n : 24;
}

void compare_runs(bool wide) {
    const int seeds = seed_count();
    for (int seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE(fmt::format("seed {}", seed));
        const Program program = Generator(uint32_t(seed) * (wide ? 7919u : 104729u), wide).run();
        std::vector<uint8_t> code;
        std::vector<uint32_t> sizes;
        const Outcome expected = run_emulated(program, code, sizes);
        ASSERT_TRUE(expected.good);
        const Outcome got = run_translated(program, code, sizes);
        ASSERT_TRUE(got.good);
        int mismatches = 0;
        for (uint32_t r = 1; r < 32; ++r) {
            if (r == 26 || r == 27 || r == 29 || r == 31) continue;
            if (got.gpr[r] != expected.gpr[r] && ++mismatches <= 4)
                ADD_FAILURE() << fmt::format("${}: translated {:#x}, CPU {:#x}", r, got.gpr[r], expected.gpr[r]);
        }
        for (uint32_t r = 0; r < 32; ++r)
            if (got.fpr[r] != expected.fpr[r] && ++mismatches <= 4)
                ADD_FAILURE() << fmt::format("$f{}: translated {:#x}, CPU {:#x}", r, got.fpr[r], expected.fpr[r]);
        for (uint32_t i = 0; i < kDataSize; ++i)
            if (got.data[i] != expected.data[i] && ++mismatches <= 4)
                ADD_FAILURE() << fmt::format("data byte {}: translated {:#x}, CPU {:#x}", i, got.data[i], expected.data[i]);
        if (mismatches > 0) {
            ADD_FAILURE() << assembly_of(program);
            return;
        }
    }
}

TEST(RandomPrograms, WordCodeComputesWhatTheMipsCpuComputes) { compare_runs(false); }

TEST(RandomPrograms, DoublewordCodeComputesWhatTheMips64CpuComputes) { compare_runs(true); }

} // namespace
} // namespace N64Vesk::test
