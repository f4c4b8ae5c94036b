/*
 * Reads a lint settings file, finds the nearest one for a library and applies its waivers.
 * read_lint_settings reads the file under a size limit, parses it with toml++ and hands the table
 * to Reader. Reader checks every key and builds one LintSettings, failing with a FILE:LINE:COLUMN
 * message at the first fault. find_lint_settings walks up from a library's folder to the nearest
 * settings file. waiver_matches decides whether a waiver hides a finding, by rule and by globs
 * over the library's file name and the component name.
 */
#include "companion/commands/lint_settings.hpp"

#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <toml++/toml.h>

#include "common/os_error.hpp"
#include "companion/output/path_text.hpp"

namespace companion {

namespace {

// "FILE:LINE:COLUMN" of a place in the settings file.
std::string place(const std::string& path, const toml::source_position& position) {
  return quote_path(path) + ":" + std::to_string(position.line) + ":" + std::to_string(position.column);
}

// "FILE:LINE:COLUMN: message".
std::string at(const std::string& path, const toml::source_position& position,
               std::string_view message) {
  return place(path, position) + ": " + std::string(message);
}

// The settings' checks, each failing with the message of the first fault.
class Reader {
 public:
  // settings_ collects the choices as keys are read, and read moves it out, so each Reader reads
  // one table.
  explicit Reader(const std::string& path) : settings_{.path = path} {}

  std::expected<LintSettings, std::string> read(const toml::table& table) {
    // Keys are taken in the table's order and the first bad one ends the read; TOML itself refuses
    // a key given twice, so each key is seen once.
    for (const auto& [key, node] : table) {
      if (key.str() == "grid") {
        const auto grid = node.value<double>();
        // is_number accepts integers and floats alike, so grid = 50 and grid = 2.5 both pass,
        // while 0, negatives, nan and inf are refused.
        if (!node.is_number() || !grid || !std::isfinite(*grid) || !(*grid > 0)) {
          return fail(node, "grid must be a number of mils above 0");
        }
        settings_.grid = grid;
      } else if (key.str() == "enable" || key.str() == "disable") {
        auto& rules = key.str() == "enable" ? settings_.enable : settings_.disable;
        // Rules are appended in file order and duplicates are kept; options_for applies disable
        // after enable, so a rule listed in both ends up off.
        if (auto fault = read_rules(key.str(), node, rules)) return std::unexpected(*fault);
      } else if (key.str() == "waive") {
        const toml::array* tables = node.as_array();
        if (tables == nullptr || !tables->is_array_of_tables()) {
          return fail(node, "waive must be tables, written [[waive]]");
        }
        for (const toml::node& waiver : *tables) {
          // is_array_of_tables was checked above, so as_table never yields null here.
          if (auto fault = read_waiver(*waiver.as_table())) return std::unexpected(*fault);
        }
      } else {
        // The message points at the unknown key itself, not at its value.
        return fail(key.source().begin,
                    "unknown key " + std::string(key.str()) +
                        " (the keys are grid, enable, disable and [[waive]])");
      }
    }
    return std::move(settings_);
  }

 private:
  std::unexpected<std::string> fail(const toml::source_position& position,
                                    std::string_view message) const {
    return std::unexpected(at(settings_.path, position, message));
  }
  std::unexpected<std::string> fail(const toml::node& node, std::string_view message) const {
    return fail(node.source().begin, message);
  }

  std::optional<std::string> read_rules(std::string_view key, const toml::node& node,
                                        std::vector<Rule>& rules) const {
    const toml::array* names = node.as_array();
    if (names == nullptr) {
      // An array holding anything other than rule names fails at its first such element, in
      // read_rule.
      return fail(node, std::string(key) + " must be a list of rule names").error();
    }
    for (const toml::node& name : *names) {
      const auto rule = read_rule(name);
      if (!rule) return rule.error();
      rules.push_back(*rule);
    }
    return std::nullopt;
  }

  std::expected<Rule, std::string> read_rule(const toml::node& node) const {
    const auto name = node.value<std::string>();
    if (!node.is_string() || !name) return fail(node, "a rule is named by a string");
    const auto rule = rule_named(*name);
    if (!rule) return fail(node, "unknown rule " + quote_text(*name) + " (see lint --list-rules)");
    return *rule;
  }

  std::optional<std::string> read_waiver(const toml::table& table) {
    // place records where this [[waive]] starts, for the unused-waiver line that run_lint may
    // print.
    Waiver waiver{.place = place(settings_.path, table.source().begin)};
    for (const auto& [key, node] : table) {
      if (key.str() == "rule") {
        const auto rule = read_rule(node);
        if (!rule) return rule.error();
        // A waiver without a rule matches findings of any rule.
        waiver.rule = *rule;
      } else if (key.str() == "library" || key.str() == "component" || key.str() == "reason") {
        const auto text = node.value<std::string>();
        if (!node.is_string() || !text) {
          return fail(node, std::string(key.str()) + " must be a string").error();
        }
        (key.str() == "library"     ? waiver.library
         : key.str() == "component" ? waiver.component
                                    : waiver.reason) = *text;
      } else {
        return fail(key.source().begin,
                    "unknown key " + std::string(key.str()) +
                        " in [[waive]] (the keys are rule, library, component and reason)")
            .error();
      }
    }
    // A reason that is missing, empty or only spaces and tabs is refused; for example, reason = "
    // " fails here.
    if (waiver.reason.find_first_not_of(" \t") == std::string::npos) {
      return fail(table.source().begin, "a [[waive]] needs a reason").error();
    }
    settings_.waivers.push_back(std::move(waiver));
    return std::nullopt;
  }

  LintSettings settings_;
};

bool glob_matches(const std::string& glob, const std::string& text) {
  // An empty glob matches anything; fnmatch with no flags lets * match a slash and a leading dot
  // as well.
  return glob.empty() || ::fnmatch(glob.c_str(), text.c_str(), 0) == 0;
}

}  // namespace

std::expected<LintSettings, std::string> read_lint_settings(const std::string& path) {
  const auto failed = [&](int error) {
    return std::unexpected(quote_path(path) + ": " + common::os_error_text(error));
  };
  // O_CLOEXEC keeps the descriptor out of any child process.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return failed(errno);
  // Read up to one byte past the most, so that a larger file (or a device that never ends) is
  // refused without being held.
  std::string content;
  char buffer[16384];
  // The loop ends once content passes the limit, so at most one 16384-byte buffer beyond it is
  // ever held.
  while (content.size() <= most_lint_settings_bytes) {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    // A read interrupted by a signal is retried.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // errno is saved before close, which may change it.
      const int error = errno;
      ::close(descriptor);
      return failed(error);
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(descriptor);
  if (content.size() > most_lint_settings_bytes) {
    return std::unexpected(quote_path(path) + ": more than " +
                           std::to_string(most_lint_settings_bytes) +
                           " bytes, the most a settings file may have");
  }
  // toml++ reports malformed input by throwing; here it becomes the message of a value.
  try {
    const toml::table table = toml::parse(std::string_view(content), path);
    return Reader(path).read(table);
  } catch (const toml::parse_error& error) {
    // The parse error's own position becomes the FILE:LINE:COLUMN prefix of the message.
    return std::unexpected(at(path, error.source().begin, error.description()));
  }
}

std::optional<std::string> find_lint_settings(const std::string& library) {
  std::error_code ignored;
  // Errors from the filesystem calls are ignored through the error_code, and the search starts in
  // the library's own folder. Example: lib/a.SchLib run from /w starts at /w/lib.
  std::filesystem::path folder =
      std::filesystem::absolute(library, ignored).lexically_normal().parent_path();
  for (;;) {
    const std::filesystem::path candidate = folder / lint_settings_name;
    if (std::filesystem::is_regular_file(candidate, ignored)) {
      // Named as the library is: relative to the working folder when the library path is.
      const std::filesystem::path relative = candidate.lexically_relative(
          std::filesystem::current_path(ignored));
      const bool absolute = std::filesystem::path(library).is_absolute();
      // Example: a file found at /w/schlib-lint.toml for lib/a.SchLib run from /w is returned as
      // schlib-lint.toml. An absolute library path, or an empty relative form, gives the absolute
      // candidate.
      return (absolute || relative.empty() ? candidate : relative).string();
    }
    // Not above a repository's root, nor above the file system's.
    if (std::filesystem::exists(folder / ".git", ignored)) return std::nullopt;
    // The folder holding .git has already been searched before the walk stops there, and the root,
    // which has no relative part, ends the walk.
    if (!folder.has_relative_path()) return std::nullopt;
    folder = folder.parent_path();
  }
}

bool waiver_matches(const Waiver& waiver, std::string_view library_path, const Finding& finding) {
  // A waiver's rule, when set, must equal the finding's rule; an unset rule matches all.
  if (waiver.rule && *waiver.rule != finding.rule) return false;
  const std::string file_name =
      std::filesystem::path(std::string(library_path)).filename().string();
  return glob_matches(waiver.library, file_name) &&
         glob_matches(waiver.component, finding.component);
}

}  // namespace companion
