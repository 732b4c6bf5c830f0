// The unwind-table walk through libunwind's local, signal-safe unwinder, loaded by name.
#include "platform/signalsafe/ContextUnwinder.h"

#include <dlfcn.h>
#include <ucontext.h>

#include <atomic>
#include <cstring>
#include <mutex>

#define UNW_LOCAL_ONLY
#include <libunwind.h>

namespace pf::signalsafe {
namespace {

#define VL_UNWIND_NAME2(name) #name
#define VL_UNWIND_NAME(name) VL_UNWIND_NAME2(name)

struct Unwinder {
    int (*init)(unw_cursor_t*, unw_context_t*, int);
    int (*step)(unw_cursor_t*);
    int (*getRegister)(unw_cursor_t*, unw_regnum_t, unw_word_t*);
};

Unwinder gUnwinder;
std::atomic<bool> gPrepared{false};
// Copies of the crashed thread's registers and the walk's state: never on the small
// alternate stack.
unw_context_t gContext;
unw_cursor_t gCursor;

bool load() {
#if defined(__x86_64__)
    static_assert(sizeof(unw_context_t) == sizeof(ucontext_t));
    // RTLD_LOCAL: its exception-unwinding entry points must not replace the C++ runtime's.
    void* library = ::dlopen("libunwind.so.8", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return false;
    gUnwinder.init = reinterpret_cast<decltype(gUnwinder.init)>(
        ::dlsym(library, VL_UNWIND_NAME(unw_init_local2)));
    gUnwinder.step =
        reinterpret_cast<decltype(gUnwinder.step)>(::dlsym(library, VL_UNWIND_NAME(unw_step)));
    gUnwinder.getRegister = reinterpret_cast<decltype(gUnwinder.getRegister)>(
        ::dlsym(library, VL_UNWIND_NAME(unw_get_reg)));
    auto policy = reinterpret_cast<int (*)(unw_addr_space_t, unw_caching_policy_t)>(
        ::dlsym(library, VL_UNWIND_NAME(unw_set_caching_policy)));
    auto* space =
        static_cast<unw_addr_space_t*>(::dlsym(library, VL_UNWIND_NAME(unw_local_addr_space)));
    if (!gUnwinder.init || !gUnwinder.step || !gUnwinder.getRegister)
        return false;
    // No shared cache: its lock may be held by the very thread that crashed.
    if (policy != nullptr && space != nullptr)
        policy(*space, UNW_CACHE_NONE);
    return true;
#else
    return false;
#endif
}

}  // namespace

bool ContextUnwinder::prepare() {
    static std::once_flag once;
    std::call_once(once, [] { gPrepared.store(load(), std::memory_order_release); });
    return isPrepared();
}

bool ContextUnwinder::isPrepared() {
    return gPrepared.load(std::memory_order_acquire);
}

std::size_t ContextUnwinder::unwind(const void* userContext, std::uintptr_t* pcs, std::size_t max) {
    if (!isPrepared() || userContext == nullptr || max == 0)
        return 0;
    std::memcpy(&gContext, userContext, sizeof gContext);
    if (gUnwinder.init(&gCursor, &gContext, UNW_INIT_SIGNAL_FRAME) < 0)
        return 0;
    std::size_t count = 0;
    do {
        unw_word_t pc = 0;
        if (gUnwinder.getRegister(&gCursor, UNW_REG_IP, &pc) < 0 || pc == 0)
            break;
        pcs[count++] = static_cast<std::uintptr_t>(pc);
    } while (count < max && gUnwinder.step(&gCursor) > 0);
    return count;
}

}  // namespace pf::signalsafe
