/*
 * Collects characters up to each newline in a fixed buffer and loops past overlong lines until one
 * fits or the input ends.
 */
#include "runtime/core/text_lines_cpp.h"

char* PsxTextLines::next() {
    for (;;) {
        size_t n = 0;
        bool too_long = false;
        int c;
        while ((c = std::getc(f_)) != EOF && c != '\n') {
            // One byte beyond the maximum is kept for a '\r' that is stripped below.
            if (n < kPsxTextLineMax + 1) buf_[n++] = (char)c;
            else too_long = true;
        }
        if (c == EOF && n == 0) return nullptr;
        ++line_;
        if (n > 0 && buf_[n - 1] == '\r') --n;
        if (!too_long && n <= kPsxTextLineMax) {
            buf_[n] = 0;
            return buf_;
        }
        std::fprintf(stderr, "quorvane: %s: line %d is longer than %zu bytes and is skipped\n", name_, line_,
                     kPsxTextLineMax);
    }
}
