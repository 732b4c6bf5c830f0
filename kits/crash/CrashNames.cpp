// Linux signal and code names, and the host's register set.
#include "kits/crash/CrashNames.h"

#include <signal.h>
#include <ucontext.h>

#include <iterator>

#include "kits/crash/CrashAsyncFile.h"

namespace crashkit {
namespace {

// Turns signal numbers, signal codes and register indices into the text and values that a crash
// report holds. Look-ups scan or index constant tables and return pointers to string literals, so
// nothing is allocated and callers must not free the names. One register index, from 0 to
// clscrash_register_count() - 1, selects both a name and its value, so the table and the value
// function must agree on the order.
struct SignalName {
    int number;
    const char* name;
};

// The order does not matter, as the look-up compares numbers. Real-time signals have no entry and
// give null. SIGPOLL shares its number with SIGIO on Linux and is reported as SIGIO.
const SignalName kSignals[] = {
    {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
    {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"},     {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
    {SIGKILL, "SIGKILL"}, {SIGUSR1, "SIGUSR1"},     {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"},
    {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"},     {SIGTERM, "SIGTERM"}, {SIGSTKFLT, "SIGSTKFLT"},
    {SIGCHLD, "SIGCHLD"}, {SIGCONT, "SIGCONT"},     {SIGSTOP, "SIGSTOP"}, {SIGTSTP, "SIGTSTP"},
    {SIGTTIN, "SIGTTIN"}, {SIGTTOU, "SIGTTOU"},     {SIGURG, "SIGURG"},   {SIGXCPU, "SIGXCPU"},
    {SIGXFSZ, "SIGXFSZ"}, {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGWINCH, "SIGWINCH"},
    {SIGIO, "SIGIO"},     {SIGPWR, "SIGPWR"},       {SIGSYS, "SIGSYS"},
};

// A code means something only together with its signal: ILL_ILLOPC, FPE_INTDIV, SEGV_MAPERR and
// BUS_ADRALN are all 1.
struct CodeName {
    int signal;
    int code;
    const char* name;
};

// Holds only codes specific to one signal. General ones such as SI_USER match nothing and give
// null.
const CodeName kCodes[] = {
    {SIGILL, ILL_ILLOPC, "ILL_ILLOPC"},    {SIGILL, ILL_ILLOPN, "ILL_ILLOPN"},
    {SIGILL, ILL_ILLADR, "ILL_ILLADR"},    {SIGILL, ILL_ILLTRP, "ILL_ILLTRP"},
    {SIGILL, ILL_PRVOPC, "ILL_PRVOPC"},    {SIGILL, ILL_PRVREG, "ILL_PRVREG"},
    {SIGILL, ILL_COPROC, "ILL_COPROC"},    {SIGILL, ILL_BADSTK, "ILL_BADSTK"},
    {SIGFPE, FPE_INTDIV, "FPE_INTDIV"},    {SIGFPE, FPE_INTOVF, "FPE_INTOVF"},
    {SIGFPE, FPE_FLTDIV, "FPE_FLTDIV"},    {SIGFPE, FPE_FLTOVF, "FPE_FLTOVF"},
    {SIGFPE, FPE_FLTUND, "FPE_FLTUND"},    {SIGFPE, FPE_FLTRES, "FPE_FLTRES"},
    {SIGFPE, FPE_FLTINV, "FPE_FLTINV"},    {SIGFPE, FPE_FLTSUB, "FPE_FLTSUB"},
    {SIGSEGV, SEGV_MAPERR, "SEGV_MAPERR"}, {SIGSEGV, SEGV_ACCERR, "SEGV_ACCERR"},
    {SIGBUS, BUS_ADRALN, "BUS_ADRALN"},    {SIGBUS, BUS_ADRERR, "BUS_ADRERR"},
    {SIGBUS, BUS_OBJERR, "BUS_OBJERR"},    {SIGTRAP, TRAP_BRKPT, "TRAP_BRKPT"},
    {SIGTRAP, TRAP_TRACE, "TRAP_TRACE"},
};

#if defined(__x86_64__)
// Pairs a name with its slot in gregs, because report order differs from the kernel's: "rax" is
// index 0 here, but REG_RAX is 13.
struct RegisterName {
    const char* name;
    int greg;
};
const RegisterName kRegisters[] = {
    {"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX},    {"rdx", REG_RDX}, {"rdi", REG_RDI},
    {"rsi", REG_RSI}, {"rbp", REG_RBP}, {"rsp", REG_RSP},    {"r8", REG_R8},   {"r9", REG_R9},
    {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12},    {"r13", REG_R13}, {"r14", REG_R14},
    {"r15", REG_R15}, {"rip", REG_RIP}, {"rflags", REG_EFL},
};
#elif defined(__aarch64__)
// The position is the register number: 0 to 30 are the general registers, with fp at 29 and lr at
// 30, then sp, pc and pstate. Moving an entry would put a name on another register's value in
// clscrash_register_value().
const char* const kRegisters[] = {
    "x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",  "x8",  "x9",     "x10", "x11",
    "x12", "x13", "x14", "x15", "x16", "x17", "x18", "x19", "x20", "x21",    "x22", "x23",
    "x24", "x25", "x26", "x27", "x28", "fp",  "lr",  "sp",  "pc",  "pstate",
};
#endif

}  // namespace

const char* clscrash_signal_name(int signal) {
    for (const auto& entry : kSignals) {
        if (entry.number == signal)
            return entry.name;
    }
    return nullptr;
}

const char* clscrash_signal_code_name(int signal, int code) {
    // abort() sends SIGABRT to itself with a user code; every SIGABRT is an abort.
    if (signal == SIGABRT)
        return "ABORT";
    for (const auto& entry : kCodes) {
        if (entry.signal == signal && entry.code == code)
            return entry.name;
    }
    return nullptr;
}

std::size_t clscrash_register_count() {
    return std::size(kRegisters);
}

const char* clscrash_register_name(std::size_t index) {
    if (index >= std::size(kRegisters)) {
        clscrash_async_log("Missing register name for register id");
        return "";
    }
#if defined(__x86_64__)
    return kRegisters[index].name;
#else
    return kRegisters[index];
#endif
}

std::uint64_t clscrash_register_value(const void* userContext, std::size_t index) {
    const auto* uc = static_cast<const ucontext_t*>(userContext);
    // A missing context or an index out of range gives 0, which a caller cannot tell from a
    // register that holds 0.
    if (uc == nullptr || index >= std::size(kRegisters))
        return 0;
#if defined(__x86_64__)
    // The slots are signed; the cast keeps the bits, so -1 becomes 0xffffffffffffffff.
    return static_cast<std::uint64_t>(uc->uc_mcontext.gregs[kRegisters[index].greg]);
#else
    // regs has 31 entries, x0 to x30; sp, pc and pstate are separate members and need their own
    // cases.
    if (index < 31)
        return uc->uc_mcontext.regs[index];
    if (index == 31)
        return uc->uc_mcontext.sp;
    if (index == 32)
        return uc->uc_mcontext.pc;
    return uc->uc_mcontext.pstate;
#endif
}

}  // namespace crashkit
