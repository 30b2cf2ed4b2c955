// Reports the sanitizers would make of other libraries' faults, in the tests
// that play with sound into an X server or end the server.

// When the X server goes, Xlib's I/O error path releases the display's lock
// and the request that met the error releases it again on its way out
// (libX11 1.8, with an exit handler that returns). The library's connections
// are each used by one thread at a time, so the second release harms
// nothing; ThreadSanitizer still reports it.
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "mutex:libX11.so.6\n";
}
#endif

// SDL's audio start asks D-Bus, and libdbus, looking for a session bus
// through the X display, keeps memory that no pointer reaches any more.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
#endif
