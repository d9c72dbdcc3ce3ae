/* Linked into the programs of the sanitizer build: libraries stay mapped until the process
   ends. EGL's clean-up unloads the GL driver, and the memory the driver keeps in its own
   globals would then be reported as lost by the leak checker, with no frame to name it by. */
__attribute__((visibility("default"))) int dlclose(void* handle) {
    (void)handle;
    return 0;
}
