// Library images for the benchmarks, built in code: a typical 40-pin component, and large
// version-4 libraries whose bulk lies in thousands of component storages behind a small first
// one, and a library of many components with long full names.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

/// A version-3 library holding one 40-pin component (20 pins on each side), laid out as the
/// design tool writes it.
[[nodiscard]] std::vector<std::uint8_t> forty_pin_library();

/// A version-3 library holding one component "U<index>" with 4 to 64 pins (4 + index % 61), as
/// one of many small libraries in a directory.
[[nodiscard]] std::vector<std::uint8_t> numbered_library(std::uint32_t index);

/// A version-4 library of about `target_bytes` (a little more, never less): a small 8-pin first
/// component, a FileHeader stream, and as many further component storages as fill the size, each
/// with a Data stream of 8 KiB of records (two 4096-byte sectors). The storage count grows with
/// the size: 2048 per 16 MiB.
[[nodiscard]] std::vector<std::uint8_t> large_library(std::uint64_t target_bytes);

/// A version-3 library of `count` 16-pin components, every second one with a full name longer
/// than a storage name may be: its storage holds the first 31 characters ("C000000 SYNTHETIC
/// COMPONENT QFN", ...) and the root's SectionKeys stream maps it to the full name, as the design
/// tool writes it. `count` up to 1200, so that SectionKeys stays one record.
[[nodiscard]] std::vector<std::uint8_t> many_component_library(std::uint32_t count);

/// A version-4 library of one component "U1" with `pin_count` pins of 39 bytes (a name of 4
/// characters, a number of up to 4), alternately left and right: a library whose bulk is one
/// component's pins. 6.8 million pins make about 253 MiB.
[[nodiscard]] std::vector<std::uint8_t> pin_library(std::uint32_t pin_count);

}  // namespace bench
