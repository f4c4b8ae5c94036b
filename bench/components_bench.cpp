// In-process cost of reaching every component of a library of 1,000 components: the listing,
// the parse of each component by storage name and by full name, and beside them the parse of the
// first component, which costs what the parse of any one component should cost; then the same
// through one Library: opened once, every component's Symbol, alone and with its document.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "altium_schlib/altium_schlib.hpp"
#include "altium_schlib/library.hpp"
#include "altium_schlib/symbol.hpp"
#include "synthetic_library.hpp"

namespace {

constexpr std::uint32_t component_count = 1000;

const std::vector<std::uint8_t>& image() {
  static const std::vector<std::uint8_t> bytes = bench::many_component_library(component_count);
  return bytes;
}

std::vector<altium_schlib::ComponentName> components() {
  auto listed = altium_schlib::list_altium_schlib_components(image());
  if (!listed || listed->size() != component_count) {
    std::fprintf(stderr, "components_bench: the synthetic library does not list %u components\n",
                 component_count);
    std::exit(1);
  }
  return std::move(*listed);
}

// Wall time per component, for `count` components handled in each iteration.
void per_component(benchmark::State& state, std::uint32_t count) {
  state.counters["per_component"] = benchmark::Counter(
      count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_list_components(benchmark::State& state) {
  for (auto _ : state) {
    auto listed = altium_schlib::list_altium_schlib_components(image());
    if (!listed) state.SkipWithError(listed.error().message.c_str());
    benchmark::DoNotOptimize(listed);
  }
  per_component(state, component_count);
}

void BM_parse_first_component(benchmark::State& state) {
  for (auto _ : state) {
    auto document = altium_schlib::parse_altium_schlib_bytes(image());
    if (!document) state.SkipWithError(document.error().message.c_str());
    benchmark::DoNotOptimize(document);
  }
  per_component(state, 1);
}

// Each component in listing order, by storage name (`by_full_name` false) or by full name.
void parse_each(benchmark::State& state, bool by_full_name) {
  const auto listed = components();
  for (auto _ : state) {
    for (const auto& component : listed) {
      auto document = altium_schlib::parse_altium_schlib_component(
          image(), by_full_name ? component.full_name : component.storage_name);
      if (!document) state.SkipWithError(document.error().message.c_str());
      benchmark::DoNotOptimize(document);
    }
  }
  per_component(state, component_count);
}

void BM_parse_each_by_storage_name(benchmark::State& state) { parse_each(state, false); }
void BM_parse_each_by_full_name(benchmark::State& state) { parse_each(state, true); }

// One Library for the whole library, opened inside the timed loop: every component's Symbol by
// storage name (`by_full_name` false) or full name, with its symbol document when `project`.
void library_each(benchmark::State& state, bool by_full_name, bool project) {
  for (auto _ : state) {
    const auto library = altium_schlib::Library::open_bytes(image());
    if (!library) {
      state.SkipWithError(library.error().message.c_str());
      break;
    }
    for (const auto& component : library->components()) {
      auto symbol = library->symbol(by_full_name ? component.full_name : component.storage_name);
      if (!symbol) state.SkipWithError(symbol.error().message.c_str());
      if (project && symbol) {
        auto document = altium_schlib::symbol_document(*symbol);
        benchmark::DoNotOptimize(document);
      }
      benchmark::DoNotOptimize(symbol);
    }
  }
  per_component(state, component_count);
}

void BM_library_each_by_storage_name(benchmark::State& state) { library_each(state, false, false); }
void BM_library_each_by_full_name(benchmark::State& state) { library_each(state, true, false); }
void BM_library_each_document_by_storage_name(benchmark::State& state) {
  library_each(state, false, true);
}

BENCHMARK(BM_list_components)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_parse_first_component)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_parse_each_by_storage_name)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_parse_each_by_full_name)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

BENCHMARK(BM_library_each_by_storage_name)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_library_each_by_full_name)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_library_each_document_by_storage_name)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
