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
