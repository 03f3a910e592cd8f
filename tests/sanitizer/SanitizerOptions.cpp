// Linked into every program of a sanitizer build. The runtimes call these hooks at start-up, so
// the options hold for a test started by ctest, by hand or by another test alike; options given
// in the environment still override them.

extern "C" {

// Stop at the first report with its stack, so a fault cannot scroll past unnoticed.
const char* __asan_default_options() {
    return "abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1:"
           "strict_init_order=1:check_initialization_order=1";
}

const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}

const char* __lsan_default_options() {
    return "suppressions=" QUILLFEN_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

const char* __tsan_default_options() {
    return "halt_on_error=1:second_deadlock_stack=1";
}
}
