/* The simulator is built on a recent glibc but runs on the admin's server, whose glibc
 * may be as old as 2.28. A program asks the loader for each libc function at the
 * version it was linked against, so every reference that the build machine's glibc
 * (and the static libstdc++ made for it) would pin to a version newer than 2.28 is
 * either pinned back here to the version old systems have, or defined here outright.
 * The simulator links with this file (and the --wrap options beside it in
 * sim/CMakeLists.txt); the plugin and the tests do not.
 *
 *   __libc_start_main, dlopen, dlsym, dlclose, dlerror, dladdr, pthread_once,
 *   __pthread_key_create
 *       glibc 2.34 gave these a new version when it merged libdl and libpthread into
 *       libc; the old version is still exported and is the same function. The
 *       callers' references are renamed to __wrap_NAME by the linker, and each
 *       wrapper calls NAME at its old version. On old systems those live in
 *       libdl.so.2 and libpthread.so.0, which the simulator therefore needs by name.
 *   fstat64
 *       a libc function only since 2.33; before, <sys/stat.h> turned it into a call
 *       of __fxstat64, which every glibc still exports.
 *   __libc_single_threaded
 *       read by libstdc++ (2.32) to skip atomic operations while the process has one
 *       thread. Ours always says "maybe several", which is always safe: libstdc++
 *       then takes the atomic path, as it did before glibc had the flag.
 *   arc4random
 *       2.36; only std::random_device's constructor can call it, and the simulator
 *       makes none. Defined over getentropy (2.25) all the same.
 *   __tls_get_addr (___tls_get_addr on i386)
 *       see its definition.
 *
 * Our own definitions are hidden, so that they satisfy this program's references
 * without taking the place of libc's for the libraries it loads. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#define SHALVEK_OWN __attribute__((visibility("hidden")))

/* The versions that programs linked against glibc 2.28 use: on x86_64 the first of
 * the architecture, on i386 the ones of the glibc that introduced each function (or
 * its present form: dlopen@GLIBC_2.0 is an older entry kept for programs of 2.0, and
 * __fxstat64@GLIBC_2.2 the one since struct stat64 took its present layout). */
#if defined(__x86_64__)
#  define V_BASE "GLIBC_2.2.5"
#  define V_DLOPEN "GLIBC_2.2.5"
#  define V_FXSTAT64 "GLIBC_2.2.5"
/* The struct stat layout __fxstat64 is asked for: _STAT_VER_LINUX of the old headers. */
#  define STAT_VER 1
#elif defined(__i386__)
#  define V_BASE "GLIBC_2.0"
#  define V_DLOPEN "GLIBC_2.1"
#  define V_FXSTAT64 "GLIBC_2.2"
#  define STAT_VER 3
#else
#  error "glibc_compat.c knows the old glibc symbol versions of x86 and x86_64 only"
#endif

/* OLD(ret, name, args, version): declares old_NAME as NAME at that version. */
#define OLD(ret, name, args, version)                                                    \
    ret old_##name args;                                                                 \
    __asm__(".symver old_" #name ", " #name "@" version)

/* --- startup -------------------------------------------------------------------------- */

typedef int main_fn(int, char **, char **);
typedef void init_fn(int, char **, char **);
typedef void fini_fn(void);

OLD(int, __libc_start_main,
    (main_fn *, int, char **, init_fn *, fini_fn *, fini_fn *, void *), V_BASE);

/* The crt1.o of glibc 2.34 and later passes no init function, and only a 2.34 or later
 * libc then runs the program's constructors itself; an older one would start main()
 * with none of them run (no iostreams, no static objects). So we hand over this one,
 * which does what the program's DT_INIT and DT_INIT_ARRAY ask, as glibc's own
 * __libc_csu_init did. Every glibc runs an init function it is given and then leaves
 * the constructors to it, the new ones included, so each runs exactly once, and the
 * build machine's glibc takes this path as an old one would: every run of the
 * simulator in the tests goes through it. The preinit array is the loader's business
 * in a dynamically linked program. */
extern void _init(void);
extern init_fn *const __init_array_start[] SHALVEK_OWN;
extern init_fn *const __init_array_end[] SHALVEK_OWN;

static void run_constructors(int argc, char **argv, char **envp)
{
    _init();
    size_t count = (size_t)(__init_array_end - __init_array_start);
    for (size_t i = 0; i < count; i++)
        __init_array_start[i](argc, argv, envp);
}

/* Destructors need nothing of the kind: on every glibc the loader's exit handler
 * (rtld_fini) runs the program's DT_FINI_ARRAY and DT_FINI. */
SHALVEK_OWN int __wrap___libc_start_main(main_fn *main, int argc, char **argv, init_fn *init,
                                         fini_fn *fini, fini_fn *rtld_fini, void *stack_end)
{
    return old___libc_start_main(main, argc, argv, init ? init : run_constructors, fini,
                                 rtld_fini, stack_end);
}

/* --- loading the plugin ----------------------------------------------------------------- */

OLD(void *, dlopen, (const char *, int), V_DLOPEN);
OLD(void *, dlsym, (void *, const char *), V_BASE);
OLD(int, dlclose, (void *), V_BASE);
OLD(char *, dlerror, (void), V_BASE);
OLD(int, dladdr, (const void *, Dl_info *), V_BASE);

SHALVEK_OWN void *__wrap_dlopen(const char *file, int mode) { return old_dlopen(file, mode); }
SHALVEK_OWN void *__wrap_dlsym(void *handle, const char *name) { return old_dlsym(handle, name); }
SHALVEK_OWN int __wrap_dlclose(void *handle) { return old_dlclose(handle); }
SHALVEK_OWN char *__wrap_dlerror(void) { return old_dlerror(); }
SHALVEK_OWN int __wrap_dladdr(const void *address, Dl_info *info)
{
    return old_dladdr(address, info);
}

/* --- threads, as libstdc++ uses them --------------------------------------------------- */

OLD(int, pthread_once, (int *, void (*)(void)), V_BASE);
OLD(int, __pthread_key_create, (unsigned *, void (*)(void *)), V_BASE);

SHALVEK_OWN int __wrap_pthread_once(int *once, void (*routine)(void))
{
    return old_pthread_once(once, routine);
}
SHALVEK_OWN int __wrap___pthread_key_create(unsigned *key, void (*destructor)(void *))
{
    return old___pthread_key_create(key, destructor);
}

SHALVEK_OWN char __libc_single_threaded = 0;

/* --- files ------------------------------------------------------------------------------ */

struct stat64;
OLD(int, __fxstat64, (int, int, struct stat64 *), V_FXSTAT64);

SHALVEK_OWN int fstat64(int fd, struct stat64 *buf) { return old___fxstat64(STAT_VER, fd, buf); }

/* --- randomness ------------------------------------------------------------------------- */

/* Like glibc's, it cannot fail: without a kernel source of randomness it aborts. The
 * fallback file serves kernels older than getrandom (3.17). */
SHALVEK_OWN uint32_t arc4random(void)
{
    uint32_t value;
    if (getentropy(&value, sizeof value) == 0)
        return value;
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ssize_t got;
        do
            got = read(fd, &value, sizeof value);
        while (got < 0 && errno == EINTR);
        close(fd);
        if (got == (ssize_t)sizeof value)
            return value;
    }
    abort();
}

/* --- thread-local storage -------------------------------------------------------------- */

/* libstdc++'s exception globals are thread-local, and its position-independent code
 * reaches them through a call of the loader's TLS_GET_ADDR. Linked into a program, the
 * linker rewrites that call into a direct access, yet leaves the symbol among the
 * program's imports, which alone would make the loader (ld-linux.so.2,
 * ld-linux-x86-64.so.2) a needed library. This definition takes the reference instead.
 * Should a call ever survive, it is passed on to the loader's function, which is
 * always loaded (libc needs it). On i386 the argument comes in a register. */
#if defined(__i386__)
#  define TLS_GET_ADDR ___tls_get_addr
#  define TLS_ABI __attribute__((regparm(1)))
#else
#  define TLS_GET_ADDR __tls_get_addr
#  define TLS_ABI
#endif
#define NAME_OF(symbol) #symbol
#define NAME(symbol) NAME_OF(symbol)

typedef TLS_ABI void *tls_get_addr_fn(void *);

SHALVEK_OWN TLS_ABI void *TLS_GET_ADDR(void *index)
{
    static tls_get_addr_fn *loaders;
    tls_get_addr_fn *real = __atomic_load_n(&loaders, __ATOMIC_ACQUIRE);
    if (!real) {
        real = (tls_get_addr_fn *)old_dlsym(RTLD_DEFAULT, NAME(TLS_GET_ADDR));
        if (!real)
            abort();
        __atomic_store_n(&loaders, real, __ATOMIC_RELEASE);
    }
    return real(index);
}
