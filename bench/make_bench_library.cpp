// Writes the benchmarks' synthetic libraries to files, for measuring and profiling the command:
//   make_bench_library large <MiB> <out.SchLib>   a version-4 library of at least that size
//   make_bench_library forty-pins <out.SchLib>    one 40-pin component
//   make_bench_library many <count> <dir>         <dir>/lib00000.SchLib ...: small libraries
//   make_bench_library pins <count> <out.SchLib>         one component of that many pins
//   make_bench_library components <count> <out.SchLib>   one library of <count> 16-pin components
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "synthetic_library.hpp"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: make_bench_library large <MiB, 1 to 4096> <out.SchLib>\n"
               "       make_bench_library forty-pins <out.SchLib>\n"
               "       make_bench_library many <count, 1 to 100000> <existing dir>\n"
               "       make_bench_library pins <count, 1 to 20000000> <out.SchLib>\n"
               "       make_bench_library components <count, 1 to 1200> <out.SchLib>\n");
  return 2;
}

int write_file(const char* path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "make_bench_library: cannot write %s\n", path);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "forty-pins" && argc == 3) return write_file(argv[2], bench::forty_pin_library());
  if (mode == "many" && argc == 4) {
    char* end = nullptr;
    const unsigned long count = std::strtoul(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || count == 0 || count > 100000) return usage();
    for (std::uint32_t i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/lib%05u.SchLib", i);
      if (write_file((std::string(argv[3]) + name).c_str(), bench::numbered_library(i)) != 0) return 1;
    }
    return 0;
  }
  if (mode == "pins" && argc == 4) {
    char* end = nullptr;
    const unsigned long count = std::strtoul(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || count == 0 || count > 20000000) return usage();
    return write_file(argv[3], bench::pin_library(static_cast<std::uint32_t>(count)));
  }
  if (mode == "components" && argc == 4) {
    char* end = nullptr;
    const unsigned long count = std::strtoul(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || count == 0 || count > 1200) return usage();
    return write_file(argv[3], bench::many_component_library(static_cast<std::uint32_t>(count)));
  }
  if (mode != "large" || argc != 4) return usage();
  char* end = nullptr;
  const unsigned long long mib = std::strtoull(argv[2], &end, 10);
  if (end == argv[2] || *end != '\0' || mib == 0 || mib > 4096) return usage();
  return write_file(argv[3], bench::large_library(mib * 1024 * 1024));
}
