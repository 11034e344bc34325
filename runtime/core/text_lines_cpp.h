// Reading a line-oriented text file (key bindings, hotkeys, option values,
// sidecars) a whole line at a time. A line longer than the buffer is never
// handed on in pieces: the tail of a long comment must not be read as a
// line of its own.
#ifndef PSX_TEXT_LINES_CPP_H
#define PSX_TEXT_LINES_CPP_H

#include <cstddef>
#include <cstdio>

// The longest line handed on, its line end not counted.
constexpr size_t kPsxTextLineMax = 4096;

class PsxTextLines {
public:
    // Lines of f, which stays open; name is the file's name for messages.
    PsxTextLines(std::FILE* f, const char* name) : f_(f), name_(name ? name : "?") {}

    // The next line without its line end ("\n" or "\r\n"), writable and
    // NUL-terminated, or null at the end of the file. A longer line is
    // skipped whole with a message on standard error naming the file and
    // the line.
    char* next();

    // The number of the line next() returned last, from 1.
    int line() const { return line_; }

private:
    std::FILE* f_;
    const char* name_;
    int line_ = 0;
    char buf_[kPsxTextLineMax + 2];  // the line, a '\r' before its '\n', the NUL
};

#endif
