/* Uses the BIOS kernel from a program booted off a disc: vblank events
 * delivered by the kernel's interrupt handler, and a thread round trip. */
#include "testlib.h"

unsigned int k_open_event(unsigned int cls, unsigned int spec, unsigned int mode, void* fn);
int k_close_event(unsigned int ev);
int k_wait_event(unsigned int ev);
int k_test_event(unsigned int ev);
int k_enable_event(unsigned int ev);
unsigned int k_open_thread(void* pc, unsigned int sp, unsigned int gp);
int k_close_thread(unsigned int th);
int k_change_thread(unsigned int th);
int k_enter_critical(void);
void k_exit_critical(void);
void k_syscall_code(unsigned int code);

/* Changed by the other thread, so main has to read it from memory again after each switch. */
static volatile unsigned int thread_runs;
static unsigned int thread_stack[512];

/* Must not return: each later switch to this thread resumes after the k_change_thread call, so the
   loop counts one more run before control goes back to main. */
static void thread_main(void) {
    for (;;) {
        ++thread_runs;
        k_change_thread(0xFF000000u);
    }
}

int main(void) {
    unsigned int ev, th, gp;
    int ok = 1;

    ev = k_open_event(0xF2000003u, 2, 0x2000, 0);
    t_eq("open vblank event", ev & 0xFFFF0000u, 0xF1000000u);
    t_eq("enable", (unsigned)k_enable_event(ev), 1);
    /* Vblank is the sole interrupt unmasked, and this comes before k_exit_critical lets interrupts
       in; with it masked the waits below would not end. */
    PSX_REG32(PSX_I_MASK) = 1u << PSX_IRQ_VBLANK;
    k_exit_critical();
    for (int i = 0; i < 3; ++i) ok &= k_wait_event(ev) == 1;
    t_check("three vblank events waited for", ok);
    /* A successful wait consumes the event, so a test right after it finds nothing pending. */
    t_eq("test after wait", (unsigned)k_test_event(ev), 0);
    t_eq("close", (unsigned)k_close_event(ev), 1);

    __asm__ volatile("move %0, $gp" : "=r"(gp));
    /* The stack grows down from element 508 of 512, leaving 16 bytes above it for the argument
       slots a MIPS callee may write. */
    th = k_open_thread((void*)thread_main, (unsigned int)&thread_stack[508], gp);
    t_eq("open thread", th, 0xFF000001u);
    t_eq("change thread", (unsigned)k_change_thread(th), 1);
    t_eq("thread ran once", thread_runs, 1);
    t_eq("change thread again", (unsigned)k_change_thread(th), 1);
    t_eq("thread ran twice", thread_runs, 2);
    t_eq("close thread", (unsigned)k_close_thread(th), 1);
    /* The result 1 means interrupts were enabled before this call, as k_exit_critical left them. */
    t_eq("critical section was open", (unsigned)k_enter_critical(), 1);

    /* An unserved SYSCALL code delivers the kernel's event and returns
     * after the SYSCALL. */
    ev = k_open_event(0xF0000010u, 0x4000, 0x2000, 0);
    k_enable_event(ev);
    t_eq("not yet delivered", (unsigned)k_test_event(ev), 0);
    k_syscall_code(0x20);
    t_eq("syscall event delivered", (unsigned)k_test_event(ev), 1);
    k_close_event(ev);
    t_finish();
    return 0;
}
