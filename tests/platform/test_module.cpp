// Returns 2x + 1 under an unmangled, exported name.
extern "C" __attribute__((visibility("default"))) int platform_test_answer(int x) {
    return x * 2 + 1;
}
