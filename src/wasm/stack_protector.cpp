// The stack protector's guard and failure, which Debian's wasm32 builtins library refers to and
// WASI's libc does not define. A smashed stack ends the module.
#include <cstdint>
#include <cstdlib>

extern "C" {
std::uintptr_t __stack_chk_guard = 0x5eedc0deu;  // NOLINT: the name the builtins refer to
[[noreturn]] void __stack_chk_fail() { std::abort(); }
}
