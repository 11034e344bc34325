// Appending formatted text to a caller's fixed-size buffer, as the
// diagnostics' JSON writers do: output past the end is cut, never overrun,
// and the buffer always stays NUL-terminated.
#ifndef PSX_TEXT_OUT_CPP_H
#define PSX_TEXT_OUT_CPP_H

#include <cstdarg>
#include <cstddef>
#include <cstdio>

struct JsonOut {
    char* buf;
    size_t size;
    size_t len;
    void put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (!buf || size == 0 || len + 1 >= size)
            return;
        va_list ap;
        va_start(ap, fmt);
        int n = std::vsnprintf(buf + len, size - len, fmt, ap);
        va_end(ap);
        if (n < 0)
            return;
        len += (size_t)n < size - len ? (size_t)n : size - len - 1;
    }
    size_t remaining() const { return len < size ? size - len : 0; }
};

#endif
