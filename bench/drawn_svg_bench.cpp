// In-process cost of the drawn picture, beside the preview's: Library::open_bytes +
// Library::drawing + render_drawing_svg, against parse_altium_schlib_bytes + render_symbol_svg,
// on the 40-pin component, the example, and (when the corpus is there) the graphics-heavy
// library of 32 components drawn with polylines, polygons, arcs and ellipses, every component.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "altium_schlib/altium_schlib.hpp"
#include "altium_schlib/drawing.hpp"
#include "altium_schlib/library.hpp"
#include "synthetic_library.hpp"

namespace {

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

const std::string graphics_library = std::string(CORPUS_DIR) +
    "/samyarsadat_Altium-Library--symbols_altiumll_altiumll.SchLib";

void drawn(benchmark::State& state, const std::vector<std::uint8_t>& image) {
  for (auto _ : state) {
    const auto library = altium_schlib::Library::open_bytes(image);
    if (!library) {
      state.SkipWithError(library.error().message.c_str());
      return;
    }
    for (const auto& component : library->components()) {
      const auto drawing = library->drawing(component.storage_name);
      if (!drawing) continue;
      std::string svg = altium_schlib::render_drawing_svg(*drawing);
      benchmark::DoNotOptimize(svg.data());
    }
    benchmark::ClobberMemory();
  }
}

void preview(benchmark::State& state, const std::vector<std::uint8_t>& image) {
  for (auto _ : state) {
    const auto names = altium_schlib::list_altium_schlib_components(image);
    if (!names) {
      state.SkipWithError(names.error().message.c_str());
      return;
    }
    for (const auto& component : *names) {
      const auto document = altium_schlib::parse_altium_schlib_component(image, component.storage_name);
      if (!document) continue;
      std::string svg = altium_schlib::render_symbol_svg(*document);
      benchmark::DoNotOptimize(svg.data());
    }
    benchmark::ClobberMemory();
  }
}

std::vector<std::uint8_t> input(int which) {
  switch (which) {
    case 0: return bench::forty_pin_library();
    case 1: return read_bytes(std::string(SOURCE_DIR) + "/examples/demo.SchLib");
    default: return read_bytes(graphics_library);
  }
}

// CPU time is the figure: the machine's other work makes wall time noisy.
void BM_drawn(benchmark::State& state) {
  const auto image = input(static_cast<int>(state.range(0)));
  if (image.empty()) return state.SkipWithError("no corpus");
  drawn(state, image);
}

void BM_preview(benchmark::State& state) {
  const auto image = input(static_cast<int>(state.range(0)));
  if (image.empty()) return state.SkipWithError("no corpus");
  preview(state, image);
}

// 0: the 40-pin component, 1: the example, 2: the graphics-heavy library (32 components).
BENCHMARK(BM_preview)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_drawn)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
