// Writes libraries that load the commands, for measuring time and memory against the file's
// size (bench/load.sh runs them):
//   make_load_library small <count> balanced|chain <out.SchLib>   many one-pin components
//   make_load_library pins <count> <out.SchLib>       one component of that many pins
//   make_load_library dense <count> whole|kind-only [<others> <each>] <out.SchLib>
//       one component of pins without names (32 or 5 bytes a pin), then <others> of <each>
//   make_load_library zigzags <lines> <points> <out.SchLib>   wide zig-zag polylines
//   make_load_library rectangles <count> <out.SchLib>          overlapping filled rectangles
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/library_builder.hpp"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: make_load_library small <count> balanced|chain <out.SchLib>\n"
               "       make_load_library pins <count> <out.SchLib>\n"
               "       make_load_library dense <count> whole|kind-only [<others> <each>] <out.SchLib>\n"
               "       make_load_library zigzags <lines> <points> <out.SchLib>\n"
               "       make_load_library rectangles <count> <out.SchLib>\n");
  return 2;
}

// A count from 1 to `most`, or 0 for anything else.
unsigned long count_of(const char* text, unsigned long most) {
  char* end = nullptr;
  const unsigned long count = std::strtoul(text, &end, 10);
  return end == text || *end != '\0' || count > most ? 0 : count;
}

int write_file(const char* path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "make_load_library: cannot write %s\n", path);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "small" && argc == 5) {
    const unsigned long count = count_of(argv[2], 4000000);
    const std::string_view shape = argv[3];
    if (count == 0 || (shape != "balanced" && shape != "chain")) return usage();
    return write_file(argv[4], test_support::library_of_small_components(
                                   static_cast<std::uint32_t>(count),
                                   shape == "chain" ? test_support::SiblingShape::chain
                                                    : test_support::SiblingShape::balanced));
  }
  if (mode == "pins" && argc == 4) {
    const unsigned long count = count_of(argv[2], 20000000);
    if (count == 0) return usage();
    const int half = static_cast<int>(count / 2);
    return write_file(argv[3], test_support::library_with_pins("U1", static_cast<int>(count) - half, half));
  }
  if (mode == "dense" && (argc == 5 || argc == 7)) {
    const unsigned long count = count_of(argv[2], 200000000);
    const std::string_view form = argv[3];
    const unsigned long others = argc == 7 ? count_of(argv[4], 1000000) : 0;
    const unsigned long each = argc == 7 ? count_of(argv[5], 1000000) : 0;
    if (count == 0 || (form != "whole" && form != "kind-only") ||
        (argc == 7 && (others == 0 || each == 0))) {
      return usage();
    }
    return write_file(argv[argc - 1],
                      test_support::library_of_dense_pins(
                          static_cast<int>(count),
                          form == "whole" ? test_support::DensePin::whole
                                          : test_support::DensePin::kind_only,
                          static_cast<int>(others), static_cast<int>(each)));
  }
  if (mode == "zigzags" && argc == 5) {
    const unsigned long lines = count_of(argv[2], 10000);
    const unsigned long points = count_of(argv[3], 3200);
    if (lines == 0 || points == 0) return usage();
    return write_file(argv[4], test_support::library_of_zigzags(static_cast<int>(lines),
                                                                static_cast<int>(points)));
  }
  if (mode == "rectangles" && argc == 4) {
    const unsigned long count = count_of(argv[2], 1000000);
    if (count == 0) return usage();
    return write_file(argv[3], test_support::library_of_rectangles(static_cast<int>(count)));
  }
  return usage();
}
