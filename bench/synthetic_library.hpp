// Library images for the benchmarks, built in code: a typical 40-pin component, and large
// version-4 libraries whose bulk lies in thousands of component storages behind a small first
// one.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

/// A version-3 library holding one 40-pin component (20 pins on each side), laid out as the
/// design tool writes it.
[[nodiscard]] std::vector<std::uint8_t> forty_pin_library();

/// A version-4 library of about `target_bytes` (a little more, never less): a small 8-pin first
/// component, a FileHeader stream, and as many further component storages as fill the size, each
/// with a Data stream of 8 KiB of records (two 4096-byte sectors). The storage count grows with
/// the size: 2048 per 16 MiB.
[[nodiscard]] std::vector<std::uint8_t> large_library(std::uint64_t target_bytes);

}  // namespace bench
