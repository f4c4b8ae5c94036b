// lint's settings file: the grid, the rules to enable and disable, and waivers of findings,
// in TOML, read with toml++. Either named by --config or the nearest schlib-lint.toml in a
// library's folder or above it.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/facts/library_checks.hpp"

namespace companion {

inline constexpr std::string_view lint_settings_name = "schlib-lint.toml";

/// The most bytes a settings file may have: far more than any list of rules and waivers needs.
inline constexpr std::size_t most_lint_settings_bytes = std::size_t{1} << 20;

/// One [[waive]] table: the findings of `rule` (any rule when none) in components whose full
/// name matches the glob `component`, in libraries whose file name matches the glob `library`
/// (an empty glob matches everything), are not printed.
struct Waiver {
  std::optional<Rule> rule{};
  std::string library{};
  std::string component{};
  std::string reason{};
  std::string place{};  // "FILE:LINE:COLUMN" of the table, for messages
};

struct LintSettings {
  std::string path{};
  std::optional<double> grid{};
  std::vector<Rule> enable{};
  std::vector<Rule> disable{};
  std::vector<Waiver> waivers{};
};

/// Reads and checks the settings file at `path`. Fails with "FILE:LINE:COLUMN: message" for
/// malformed TOML, an unknown key, a value of the wrong type, an unknown rule, a grid that is not
/// above 0 or a waiver without a reason; with "FILE: cause" when it cannot be read, or "FILE:
/// more than N bytes, the most a settings file may have" past most_lint_settings_bytes.
[[nodiscard]] std::expected<LintSettings, std::string> read_lint_settings(const std::string& path);

/// The nearest schlib-lint.toml in the folder of `library` or in a folder above it, if any; the
/// search ends at a folder holding .git (a repository's root), after looking in it.
[[nodiscard]] std::optional<std::string> find_lint_settings(const std::string& library);

/// Whether `waiver` covers `finding` of the library at `library_path`.
[[nodiscard]] bool waiver_matches(const Waiver& waiver, std::string_view library_path,
                                  const Finding& finding);

}  // namespace companion
