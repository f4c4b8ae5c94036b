// In-process cost of the drawing next to the symbol document, from one opened Library: the
// 40-pin component, and every component and part of the graphics-heavy corpus library (when the
// corpus is beside the project). CPU time; the drawing should cost at most twice the document.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "altium_schlib/documents.hpp"
#include "altium_schlib/drawing.hpp"
#include "altium_schlib/library.hpp"
#include "synthetic_library.hpp"

namespace {

const char graphics_library[] = "samyarsadat_Altium-Library--symbols_altiumll_altiumll.SchLib";

// Ends the process with status 1 when the image does not open, so a broken synthetic image stops
// the run instead of timing failures.
altium_schlib::Library open_or_exit(std::span<const std::uint8_t> bytes) {
  auto library = altium_schlib::Library::open_bytes(bytes);
  if (!library) {
    std::fprintf(stderr, "drawing_bench: %s\n", library.error().message.c_str());
    std::exit(1);
  }
  return std::move(*library);
}

const altium_schlib::Library& forty_pins() {
  // A function-local static, opened on first call, so the open stays out of every timed loop and
  // all benchmarks share this one Library.
  static const altium_schlib::Library library = open_or_exit(bench::forty_pin_library());
  return library;
}

// The graphics-heavy corpus library, or nothing when the corpus is absent.
const altium_schlib::Library* graphics() {
  // An immediately invoked lambda fills this once; a missing file and a failed open both give
  // nullopt, which becomes a null pointer so the benchmarks can skip instead of exiting.
  static const std::optional<altium_schlib::Library> library =
      []() -> std::optional<altium_schlib::Library> {
    const std::string path = std::string(CORPUS_DIR) + "/" + graphics_library;
    if (!std::filesystem::exists(path)) return std::nullopt;
    auto opened = altium_schlib::Library::open_path(path);
    if (!opened) return std::nullopt;
    return std::move(*opened);
  }();
  return library ? &*library : nullptr;
}

void symbol_document_of(benchmark::State& state, const altium_schlib::Library& library,
                        const std::string& name) {
  // A failed lookup returns without flagging the benchmark, so that component adds only the cost
  // of the lookup.
  auto symbol = library.symbol(name);
  if (!symbol) return;  // a component without pins has no symbol document
  auto document = altium_schlib::symbol_document(*symbol);
  benchmark::DoNotOptimize(document);
  // The state is taken only to match drawings_of; the cast keeps the unused parameter from
  // warning.
  static_cast<void>(state);
}

// Every part of the component, with (`documents`) or without its drawing document.
void drawings_of(benchmark::State& state, const altium_schlib::Library& library,
                 const std::string& name, bool documents) {
  // The first drawing supplies part_count and is reused as part 1, so each part is fetched once:
  // with part_count 3, part 1 comes from `first` and parts 2 and 3 from drawing(name, {2, 0}) and
  // drawing(name, {3, 0}). A part_count of 0 or less runs no iteration.
  auto first = library.drawing(name);
  if (!first) return;  // a component without a Data stream
  const int parts = first->part_count;
  for (int part = 1; part <= parts; ++part) {
    auto drawing = part == 1 ? std::move(first) : library.drawing(name, {part, 0});
    // A failing later part flags the benchmark and drops this component's remaining parts; the
    // other components still run.
    if (!drawing) return state.SkipWithError(drawing.error().message.c_str());
    if (documents) {
      auto document = altium_schlib::drawing_document(*drawing);
      benchmark::DoNotOptimize(document);
    }
    benchmark::DoNotOptimize(drawing);
  }
}

void BM_symbol_document_forty_pins(benchmark::State& state) {
  // The name is read before the loop so only the work is timed; front() is the library's single
  // component.
  const std::string name = forty_pins().components().front().storage_name;
  for (auto _ : state) symbol_document_of(state, forty_pins(), name);
}

void BM_drawing_forty_pins(benchmark::State& state) {
  const std::string name = forty_pins().components().front().storage_name;
  for (auto _ : state) drawings_of(state, forty_pins(), name, false);
}

void BM_drawing_document_forty_pins(benchmark::State& state) {
  const std::string name = forty_pins().components().front().storage_name;
  for (auto _ : state) drawings_of(state, forty_pins(), name, true);
}

void BM_symbol_documents_graphics(benchmark::State& state) {
  // Without the corpus the benchmark is reported as skipped, and the forty-pin figures are still
  // measured.
  if (graphics() == nullptr) return state.SkipWithError("no corpus");
  for (auto _ : state) {
    for (const auto& component : graphics()->components()) {
      symbol_document_of(state, *graphics(), component.storage_name);
    }
  }
}

void graphics_drawings(benchmark::State& state, bool documents) {
  if (graphics() == nullptr) return state.SkipWithError("no corpus");
  for (auto _ : state) {
    for (const auto& component : graphics()->components()) {
      drawings_of(state, *graphics(), component.storage_name, documents);
    }
  }
}

void BM_drawings_graphics(benchmark::State& state) { graphics_drawings(state, false); }
void BM_drawing_documents_graphics(benchmark::State& state) { graphics_drawings(state, true); }

// Each benchmark runs 9 times and only the aggregates over those runs are printed, in
// microseconds.
BENCHMARK(BM_symbol_document_forty_pins)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_drawing_forty_pins)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_drawing_document_forty_pins)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_symbol_documents_graphics)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_drawings_graphics)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_drawing_documents_graphics)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
