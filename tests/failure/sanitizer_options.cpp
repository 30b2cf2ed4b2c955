// Reports the leak checker would make of another library's fault, in the
// tests that play with sound into an X server. (ThreadSanitizer's are in
// tests/tsan.supp.)

// SDL's audio start asks D-Bus, and libdbus, looking for a session bus
// through the X display, keeps memory that no pointer reaches any more.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
#endif
