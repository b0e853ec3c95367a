// Built with the address sanitizer, the script engine's allocator hands every
// block to the system allocator, whose quarantine keeps what is freed
// resident (256 MiB by default): the memory a page's scripts give back would
// not show in the process's resident size, which is how a page's memory is
// charged. A small quarantine keeps these tests close to the engine as it
// runs in the application; the sanitizer's other checks stay as they are.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
