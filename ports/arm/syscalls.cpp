// The few system calls the C library's formatted I/O links against. The
// firmware has no files and no console: nothing is read, output to a file
// number is dropped, and the small heap in the linker script is all the C
// library can allocate.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <sys/stat.h>

extern "C" {

extern char __heap_start[], __heap_end[];

int _read(int, char *, int)
{
    return 0;
}
int _write(int, const char *, int n)
{
    return n;
}
int _close(int)
{
    return -1;
}
int _lseek(int, int, int)
{
    return 0;
}
int _fstat(int, struct stat *st)
{
    st->st_mode = S_IFCHR;
    return 0;
}
int _isatty(int)
{
    return 1;
}
int _getpid(void)
{
    return 1;
}
int _kill(int, int)
{
    errno = EINVAL;
    return -1;
}
[[noreturn]] void _exit(int)
{
    for (;;) {
    }
}

void *_sbrk(ptrdiff_t incr)
{
    static char *brk = __heap_start;
    if (incr < 0 || (size_t)incr > (size_t)(__heap_end - brk)) {
        errno = ENOMEM;
        return (void *)-1;
    }
    char *p = brk;
    brk += incr;
    return p;
}
}
