// Host fibers on the operating system's user contexts.
#include "runtime/core/fiber.h"

#include <ucontext.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

struct PsxFiber {
    ucontext_t ctx;
    void* stack;  // null for a converted thread
    size_t stack_size;
    PsxFiberEntry entry;
    void* arg;
};

namespace {

PsxFiber* s_current = nullptr;

// makecontext passes int arguments, so the record pointer travels as two
// 32-bit halves, high half first.
extern "C" void psx_fiber_trampoline(unsigned hi, unsigned lo) {
    auto* f = reinterpret_cast<PsxFiber*>((static_cast<uintptr_t>(hi) << 32) |
                                          static_cast<uintptr_t>(lo));
    f->entry(f->arg);
    std::fputs("psx: a fiber's entry function returned\n", stderr);
    std::abort();
}

// The captured context is only a template for makecontext and is never
// resumed as captured, so getcontext returns once here; keeping it in its
// own frame keeps the caller free of returns-twice constraints.
__attribute__((noinline)) int capture_context(ucontext_t* ctx) { return getcontext(ctx); }

}  // namespace

extern "C" {

PsxFiber* psx_fiber_convert_thread(void) {
    if (s_current) return s_current;
    auto* f = static_cast<PsxFiber*>(std::calloc(1, sizeof(PsxFiber)));
    if (!f) return nullptr;
    s_current = f;
    return f;
}

PsxFiber* psx_fiber_current(void) { return s_current; }

PsxFiber* psx_fiber_create(size_t stack_size, PsxFiberEntry entry, void* arg) {
    if (stack_size < PSX_FIBER_MIN_STACK) stack_size = PSX_FIBER_MIN_STACK;
    auto* f = static_cast<PsxFiber*>(std::calloc(1, sizeof(PsxFiber)));
    if (!f) return nullptr;
    f->stack = std::malloc(stack_size);
    if (!f->stack || capture_context(&f->ctx) != 0) {
        std::free(f->stack);
        std::free(f);
        return nullptr;
    }
    f->stack_size = stack_size;
    f->entry = entry;
    f->arg = arg;
    f->ctx.uc_stack.ss_sp = f->stack;
    f->ctx.uc_stack.ss_size = stack_size;
    f->ctx.uc_link = nullptr;
    uintptr_t p = reinterpret_cast<uintptr_t>(f);
    makecontext(&f->ctx, reinterpret_cast<void (*)()>(psx_fiber_trampoline), 2,
                static_cast<unsigned>(p >> 32), static_cast<unsigned>(p & 0xFFFFFFFFu));
    return f;
}

void psx_fiber_switch(PsxFiber* to) {
    if (!to || to == s_current) return;
    // A thread that was never converted becomes a fiber here, so that it
    // can be switched back to.
    PsxFiber* from = s_current ? s_current : psx_fiber_convert_thread();
    if (!from) return;
    s_current = to;
    swapcontext(&from->ctx, &to->ctx);
}

void psx_fiber_destroy(PsxFiber* fiber) {
    if (!fiber) return;
    if (fiber == s_current) {
        std::fputs("psx: refusing to destroy the running fiber\n", stderr);
        return;
    }
    std::free(fiber->stack);
    std::free(fiber);
}

size_t psx_fiber_stack_size(const PsxFiber* fiber) { return fiber ? fiber->stack_size : 0; }

}  // extern "C"
