// Peak memory of one component of many pins held as a Symbol against the same held as its JSON
// symbol document, each with and without drawing it. Every case runs in a forked child that
// resets its peak (/proc/self/clear_refs) once the input is in memory, so the figures are what
// the case itself added: the peak during the work and what is held at its end.
//
//   symbol_memory [pins]    (default 200000)
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "altium_schlib/altium_schlib.hpp"
#include "altium_schlib/library.hpp"
#include "altium_schlib/symbol.hpp"
#include "synthetic_library.hpp"

namespace {

// A line "VmRSS:" or "VmHWM:" of /proc/self/status, in KiB.
long status_kib(const char* key) {
  std::FILE* file = std::fopen("/proc/self/status", "r");
  if (file == nullptr) return -1;
  char line[256];
  long value = -1;
  const std::size_t length = std::strlen(key);
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, key, length) == 0) value = std::strtol(line + length, nullptr, 10);
  }
  std::fclose(file);
  return value;
}

void reset_peak() {
  std::FILE* file = std::fopen("/proc/self/clear_refs", "w");
  if (file == nullptr) return;
  std::fputs("5", file);
  std::fclose(file);
}

template <typename Work>
void measure(const char* name, const std::vector<std::uint8_t>& library, Work work) {
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    reset_peak();
    const long before = status_kib("VmRSS:");
    const std::size_t size = work(library);
    const long held = status_kib("VmRSS:") - before;
    const long peak = status_kib("VmHWM:") - before;
    std::printf("%-38s peak %7.1f MiB   held %7.1f MiB\n", name, static_cast<double>(peak) / 1024,
                static_cast<double>(held) / 1024);
    static_cast<void>(size);
    std::fflush(stdout);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const auto pins = static_cast<std::uint32_t>(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000);
  const std::vector<std::uint8_t> library = bench::pin_library(pins);
  std::printf("one component of %u pins, a library of %.1f MiB\n", pins,
              static_cast<double>(library.size()) / (1 << 20));

  measure("Symbol (Library::open_bytes)", library, [](const auto& bytes) {
    static auto handle = altium_schlib::Library::open_bytes(bytes);
    static auto symbol = handle->symbol(altium_schlib::first_component);
    return symbol->pins.size();
  });
  measure("document (parse_altium_schlib_bytes)", library, [](const auto& bytes) {
    static auto document = altium_schlib::parse_altium_schlib_bytes(bytes);
    return document->at("pins").size();
  });
  measure("Symbol, then its SVG", library, [](const auto& bytes) {
    static auto handle = altium_schlib::Library::open_bytes(bytes);
    static auto symbol = handle->symbol(altium_schlib::first_component);
    static std::string svg = altium_schlib::render_symbol_svg(*symbol);
    return svg.size();
  });
  measure("document, then its SVG", library, [](const auto& bytes) {
    static auto document = altium_schlib::parse_altium_schlib_bytes(bytes);
    static std::string svg = altium_schlib::render_symbol_svg(*document);
    return svg.size();
  });
  measure("Symbol, then its document", library, [](const auto& bytes) {
    static auto handle = altium_schlib::Library::open_bytes(bytes);
    static auto symbol = handle->symbol(altium_schlib::first_component);
    static auto document = altium_schlib::symbol_document(*symbol);
    return document.size();
  });
}
