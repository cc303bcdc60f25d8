// Added to a probe plugin: a function-local static of an inline function, which gcc
// makes an STB_GNU_UNIQUE symbol, the kind that keeps a file loaded through dlclose.
inline int& probe_counter() {
    static int count;
    return count;
}

extern "C" __attribute__((visibility("default"))) int probe_count() {
    return ++probe_counter();
}
