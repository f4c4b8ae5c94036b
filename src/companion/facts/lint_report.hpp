// What lint makes of its findings besides the lines: the counts of `--summary`, and the pieces
// of a SARIF 2.1.0 log (the tool with its rules, one result per finding), the form that
// code-scanning services read.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "companion/facts/library_checks.hpp"

namespace companion {

/// Counts of findings printed and waived, per rule and per library.
struct LintSummary {
  struct Count {
    std::size_t shown = 0;
    std::size_t waived = 0;
  };
  struct LibraryCount {
    std::string library;
    Count count{};
  };
  std::array<Count, std::tuple_size_v<decltype(LintOptions::enabled)>> rules{};  // by Rule
  std::vector<LibraryCount> libraries{};  // in the order added, with any findings

  /// Counts one finding of `library`, which must be the last library added or a new one.
  void add(std::string_view library, Rule rule, bool waived);
  [[nodiscard]] std::size_t shown(Severity severity) const noexcept;
  [[nodiscard]] std::size_t waived() const noexcept;
};

/// The summary as lines: "summary: N errors, N warnings, N waived", then, indented by two
/// spaces, "RULE (SEVERITY): N" per rule and "LIB: N" per library with findings, each with
/// ", N waived" after it where some were.
[[nodiscard]] std::string summary_text(const LintSummary& summary);

/// {"errors", "warnings", "waived", "rules": [{"rule", "severity", "findings", "waived"}],
/// "libraries": [{"library", "findings", "waived"}], "settings": [the settings files read]}.
[[nodiscard]] nlohmann::json summary_json(const LintSummary& summary,
                                          const std::vector<std::string>& settings);

/// A path as a URI reference: a relative path stays relative (with "./" before a first segment
/// holding a colon), an absolute one becomes a file: URI; bytes other than unreserved ones and
/// "/" are percent-encoded.
[[nodiscard]] std::string artifact_uri(std::string_view path);

/// The SARIF log up to its results and after them: `sarif_head()`, the results separated by
/// commas, `sarif_tail(properties, settings, settings_named)` (an object, or null for none, for
/// the run's properties; the settings files read, listed as the run's artifacts in the role
/// "userSpecifiedConfiguration" when the command line named the file, else
/// "toolSpecifiedConfiguration").
[[nodiscard]] std::string sarif_head(std::string_view version);
[[nodiscard]] std::string sarif_tail(const nlohmann::json& properties,
                                     const std::vector<std::string>& settings, bool settings_named);

/// One SARIF result: rule, level, the message naming the component (and part), the library as
/// artifact location, the component as logical location.
[[nodiscard]] nlohmann::json sarif_result(std::string_view library, const Finding& finding);

}  // namespace companion
