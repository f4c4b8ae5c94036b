/*
 * Turns lint findings into the `--summary` report and into the pieces of a SARIF log.
 * LintSummary::add tallies each finding into a per-rule slot, indexed by the Rule's numeric value,
 * and into the entry of the library being counted. summary_text and summary_json walk the rule
 * table and then the libraries to print those tallies, skipping rules with nothing counted. The
 * SARIF log is written as a stream: the caller writes sarif_head, then the JSON of each
 * sarif_result separated by commas, then sarif_tail. sarif_tail closes the results array, adds any
 * settings files as artifacts and any properties, and closes the run and the log.
 */
#include "companion/facts/lint_report.hpp"

#include <cstdint>

#include "common/json_text.hpp"
#include "companion/output/path_text.hpp"

namespace companion {

namespace {

// A Rule's underlying value is its slot in LintSummary::rules and also its SARIF ruleIndex, which
// points into the rules array that sarif_head builds from rule_table(); the table therefore has to
// list the rules in enum order.
std::size_t index_of(Rule rule) { return static_cast<std::size_t>(rule); }

// ", N waived" when some were.
std::string waived_text(std::size_t waived) {
  // Zero gives an empty string, so a line with nothing waived ends at its count: 3 shown and 0
  // waived gives "...: 3", while 3 shown and 2 waived gives "...: 3, 2 waived".
  return waived == 0 ? std::string() : ", " + std::to_string(waived) + " waived";
}

// "1 error", "2 warnings".
std::string counted(std::size_t count, std::string_view noun) {
  // Only a count of exactly 1 takes the singular; 0 gives "0 errors".
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// A SARIF level is the severity's name.
std::string_view level(Rule rule) { return severity_name(rule_info(rule).severity); }

}  // namespace

// Each finding raises exactly one counter, shown or waived, in both its rule's Count and its
// library's Count.
void LintSummary::add(std::string_view library, Rule rule, bool waived) {
  // Only the last entry is compared, so a library whose findings come after another library's gets
  // a second entry rather than joining its first one.
  if (libraries.empty() || libraries.back().library != library) {
    libraries.push_back({.library = std::string(library)});
  }
  // Both references are taken after any push_back, so a reallocation caused by that push cannot
  // leave by_library dangling.
  Count& by_rule = rules[index_of(rule)];
  Count& by_library = libraries.back().count;
  (waived ? by_rule.waived : by_rule.shown) += 1;
  (waived ? by_library.waived : by_library.shown) += 1;
}

// Sums the shown counts of the rules whose table severity matches; waived findings never count
// toward errors or warnings.
std::size_t LintSummary::shown(Severity severity) const noexcept {
  std::size_t total = 0;
  for (const RuleInfo& info : rule_table()) {
    if (info.severity == severity) total += rules[index_of(info.rule)].shown;
  }
  return total;
}

// Waived findings are totalled across all rules, whatever their severity.
std::size_t LintSummary::waived() const noexcept {
  std::size_t total = 0;
  for (const Count& count : rules) total += count.waived;
  return total;
}

// The header always prints all three totals, even at zero, as in "summary: 1 error, 0 warnings, 2
// waived"; rule lines follow table order and library lines follow the order the libraries were
// added.
std::string summary_text(const LintSummary& summary) {
  std::string text = "summary: " + counted(summary.shown(Severity::error), "error") + ", " +
                     counted(summary.shown(Severity::warning), "warning") + ", " +
                     std::to_string(summary.waived()) + " waived\n";
  for (const RuleInfo& info : rule_table()) {
    const LintSummary::Count& count = summary.rules[index_of(info.rule)];
    // A rule with nothing shown or waived gets no line; a rule whose findings were all waived
    // still gets one, as "  name (severity): 0, 2 waived".
    if (count.shown == 0 && count.waived == 0) continue;
    text += "  " + std::string(info.name) + " (" + std::string(severity_name(info.severity)) +
            "): " + std::to_string(count.shown) + waived_text(count.waived) + "\n";
  }
  // A library enters the summary only through add, so it has at least one finding and always gets
  // a line, even when every finding was waived.
  for (const auto& library : summary.libraries) {
    text += "  " + quote_text(library.library) + ": " + std::to_string(library.count.shown) +
            waived_text(library.count.waived) + "\n";
  }
  return text;
}

// Gives the same counts as summary_text, but "waived" always appears as a number for each rule and
// library, and the settings paths are passed through as given.
nlohmann::json summary_json(const LintSummary& summary, const std::vector<std::string>& settings) {
  nlohmann::json rules = nlohmann::json::array();
  for (const RuleInfo& info : rule_table()) {
    const LintSummary::Count& count = summary.rules[index_of(info.rule)];
    if (count.shown == 0 && count.waived == 0) continue;
    rules.push_back({{"rule", info.name},
                     {"severity", severity_name(info.severity)},
                     {"findings", count.shown},
                     {"waived", count.waived}});
  }
  nlohmann::json libraries = nlohmann::json::array();
  for (const auto& library : summary.libraries) {
    libraries.push_back({{"library", library.library},
                         {"findings", library.count.shown},
                         {"waived", library.count.waived}});
  }
  // nlohmann::json keeps object keys sorted by default, so the written key order is alphabetical
  // rather than the order listed here.
  return {{"errors", summary.shown(Severity::error)},
          {"warnings", summary.shown(Severity::warning)},
          {"waived", summary.waived()},
          {"rules", std::move(rules)},
          {"libraries", std::move(libraries)},
          {"settings", settings}};
}

std::string artifact_uri(std::string_view path) {
  constexpr std::string_view hex = "0123456789ABCDEF";
  std::string uri;
  if (path.starts_with('/')) {
    uri = "file://";
  } else if (path.substr(0, path.find('/')).find(':') != std::string_view::npos) {
    uri = "./";  // else the first segment would read as a scheme
  }
  // Each byte is tested as unsigned, so every byte of a UTF-8 sequence is encoded on its own; "é"
  // becomes "%C3%A9".
  for (const char c : path) {
    const auto byte = static_cast<std::uint8_t>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                            c == '~' || c == '/';
    if (unreserved) {
      uri += c;
    } else {
      // Writes two uppercase hex digits, high nibble first, so a space (0x20) becomes "%20".
      uri += '%';
      uri += hex[byte >> 4];
      uri += hex[byte & 0x0f];
    }
  }
  return uri;
}

// Writes the log up to and including the '[' that opens the run's results; the rules array lists
// every rule of the table, enabled or not, in the order that sarif_result's ruleIndex counts in.
std::string sarif_head(std::string_view version) {
  nlohmann::json rules = nlohmann::json::array();
  for (const RuleInfo& info : rule_table()) {
    rules.push_back({{"id", info.name},
                     {"shortDescription", {{"text", info.sentence}}},
                     {"defaultConfiguration",
                      {{"level", severity_name(info.severity)}, {"enabled", info.on_by_default}}}});
  }
  const nlohmann::json tool = {{"driver",
                                {{"name", "tarvel-altium-schlib"},
                                 {"version", version},
                                 {"rules", std::move(rules)}}}};
  // Joined as text rather than built as one JSON value, so the results can be streamed between
  // head and tail without all being held at once.
  return R"({"$schema":"https://json.schemastore.org/sarif-2.1.0.json","version":"2.1.0",)"
         R"("runs":[{"tool":)" +
         common::json_text(tool) + R"(,"results":[)";
}

// Starts by closing the results array, so it must come after sarif_head and the results; the final
// "}]}" closes the run, the runs array and the log.
std::string sarif_tail(const nlohmann::json& properties, const std::vector<std::string>& settings,
                       bool settings_named) {
  std::string tail = "]";
  // With no settings files, no "artifacts" key is written at all, rather than an empty array.
  if (!settings.empty()) {
    nlohmann::json artifacts = nlohmann::json::array();
    for (const std::string& path : settings) {
      // Every settings file gets the same role, chosen by settings_named.
      artifacts.push_back(
          {{"location", {{"uri", artifact_uri(path)}}},
           {"roles", {settings_named ? "userSpecifiedConfiguration" : "toolSpecifiedConfiguration"}}});
    }
    tail += R"(,"artifacts":)" + common::json_text(artifacts);
  }
  // A null properties value leaves the key out.
  if (!properties.is_null()) tail += R"(,"properties":)" + common::json_text(properties);
  return tail + "}]}\n";
}

// With part 0 the finding names only the component; with part 3 the message starts "COMP: part 3:
// ", and the logical location gets fullyQualifiedName "COMP/part 3" plus a "part" property.
nlohmann::json sarif_result(std::string_view library, const Finding& finding) {
  std::string where = finding.component;
  if (finding.part != 0) where += ": part " + std::to_string(finding.part);
  nlohmann::json logical = {{"name", finding.component}, {"kind", "element"}};
  if (finding.part != 0) {
    logical["fullyQualifiedName"] = finding.component + "/part " + std::to_string(finding.part);
  }
  nlohmann::json properties = {{"storageName", finding.storage_name}};
  if (finding.part != 0) properties["part"] = finding.part;
  nlohmann::json location = nlohmann::json::object();
  // The library path is the physical artifact; the component appears only as a logical location.
  location["physicalLocation"]["artifactLocation"]["uri"] = artifact_uri(library);
  location["logicalLocations"] = nlohmann::json::array({std::move(logical)});
  nlohmann::json result = nlohmann::json::object();
  result["ruleId"] = rule_info(finding.rule).name;
  result["ruleIndex"] = index_of(finding.rule);
  // The level is the rule's table severity name, the same value sarif_head gives as the rule's
  // default level.
  result["level"] = level(finding.rule);
  result["message"]["text"] = where + ": " + finding.message;
  result["locations"] = nlohmann::json::array({std::move(location)});
  result["properties"] = std::move(properties);
  return result;
}

}  // namespace companion
