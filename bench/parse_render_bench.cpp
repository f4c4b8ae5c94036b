// In-process cost of parse_altium_schlib_bytes + render_symbol_svg on fixed in-memory images:
// the example library, a 40-pin component, and synthetic version-4 libraries of 16, 64 and
// 256 MiB (time per MiB shows whether the cost grows linearly with the file).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "altium_schlib/altium_schlib.hpp"
#include "synthetic_library.hpp"

namespace {

constexpr std::uint64_t mebibyte = 1024 * 1024;

std::vector<std::uint8_t> read_example(const char* relative_path) {
  const std::string path = std::string(SOURCE_DIR) + "/" + relative_path;
  std::ifstream file(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(file), {});
  if (!file || bytes.empty()) {
    std::fprintf(stderr, "parse_render_bench: cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return bytes;
}

// One parse and render; a failure would make every figure meaningless, so it stops the run.
void parse_and_render(benchmark::State& state, std::span<const std::uint8_t> image) {
  auto document = altium_schlib::parse_altium_schlib_bytes(image);
  if (!document) {
    state.SkipWithError(document.error().message.c_str());
    return;
  }
  std::string svg = altium_schlib::render_symbol_svg(*document);
  benchmark::DoNotOptimize(svg.data());
  benchmark::ClobberMemory();
}

void run(benchmark::State& state, std::span<const std::uint8_t> image) {
  for (auto _ : state) parse_and_render(state, image);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(image.size()));
}

void BM_parse_render_demo(benchmark::State& state) {
  const std::vector<std::uint8_t> image = read_example("examples/demo.SchLib");
  run(state, image);
}

void BM_parse_render_forty_pins(benchmark::State& state) {
  const std::vector<std::uint8_t> image = bench::forty_pin_library();
  run(state, image);
}

// The large image is built once per size (building takes longer than the timed runs) and
// dropped when the next size is asked for, so at most one is held at a time.
const std::vector<std::uint8_t>& large_image(std::uint64_t mib) {
  static std::uint64_t built_mib = 0;
  static std::vector<std::uint8_t> image;
  if (built_mib != mib) {
    image = {};
    image = bench::large_library(mib * mebibyte);
    built_mib = mib;
  }
  return image;
}

void BM_parse_render_large(benchmark::State& state) {
  const auto& image = large_image(static_cast<std::uint64_t>(state.range(0)));
  run(state, image);
  // Wall time per MiB of file: equal figures across the sizes mean linear cost.
  const double mib = static_cast<double>(image.size()) / static_cast<double>(mebibyte);
  state.counters["time_per_MiB"] = benchmark::Counter(
      mib, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["file_MiB"] = mib;
}

// Medians over repetitions: the targets are medians.
BENCHMARK(BM_parse_render_demo)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_parse_render_forty_pins)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_parse_render_large)
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
