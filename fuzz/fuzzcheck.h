#pragma once

#include <cstdio>
#include <cstdlib>

// A property every input must keep. On in every build: a broken property is a finding, so it
// aborts, and libFuzzer or the replay driver reports the input that broke it.
#define FUZZ_CHECK(condition)                                                                   \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__,            \
                         #condition);                                                           \
            std::abort();                                                                       \
        }                                                                                       \
    } while (false)
