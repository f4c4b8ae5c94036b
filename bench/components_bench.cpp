// In-process cost of reaching every component of a library of 1,000 components: the listing,
// the parse of each component by storage name and by full name, and beside them the parse of the
// first component, which costs what the parse of any one component should cost.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "altium_schlib/altium_schlib.hpp"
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

}  // namespace

BENCHMARK_MAIN();
