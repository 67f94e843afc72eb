#pragma once

#include <cstdio>
#include <cstdlib>

// A promise of the code under test that an input broke: the fuzzer keeps the input.
inline void check(bool holds, const char* what) {
    if (holds)
        return;
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}
