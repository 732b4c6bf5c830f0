/* A shared library with one function, opened many times under different names. */
int crash_test_lib_value(void) {
    return 42;
}
