/* Preloaded into the window tests of the sanitizer build. Mesa's GL driver keeps blocks it
   allocated during its one-time set-up in its own module's data and is unloaded at exit, before
   the leak check runs; the check then sees those blocks as lost although the driver still held
   them. Keeping every module loaded lets the check follow those pointers and still find our own
   leaks. */
int dlclose(void* handle) {
    (void)handle;
    return 0;
}
