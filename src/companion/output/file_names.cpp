#include "companion/output/file_names.hpp"

#include <algorithm>
#include <cstdint>

#include "common/ascii_case.hpp"
#include "common/hex_text.hpp"
#include "common/utf8_sequence.hpp"

namespace companion {
namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0 when the bytes there are not one
// (overlong forms, surrogates and code points past U+10FFFF included). Names are checked here,
// not taken on trust, because a file name that is not UTF-8 could not be written into the index
// or the catalogue page unchanged, and the page would point at a file that does not exist.
std::size_t sequence_length(std::string_view text, std::size_t at) {
  const auto sequence = common::utf8::sequence_at(
      reinterpret_cast<const std::uint8_t*>(text.data()) + at, text.size() - at);
  return sequence.valid ? sequence.length : 0;
}

bool must_escape(std::uint8_t byte) {
  return byte < 0x20 || byte == 0x7F || byte == '%' || byte == '/' || byte == '\\';
}

void append_escaped(std::string& out, std::uint8_t byte) {
  out += '%';
  common::append_hex(out, byte, 2, common::HexDigits::upper);
}

std::string folded(std::string_view name) {
  std::string key(name);
  std::transform(key.begin(), key.end(), key.begin(), common::ascii_lower);
  return key;
}

}  // namespace

std::string safe_file_stem(std::string_view name) {
  if (name.empty()) return "_";
  std::string stem;
  for (std::size_t at = 0; at < name.size();) {
    const auto byte = static_cast<std::uint8_t>(name[at]);
    std::string piece;
    std::size_t length = sequence_length(name, at);
    if (length == 0 || (length == 1 && must_escape(byte)) || (at == 0 && byte == '.')) {
      append_escaped(piece, byte);
      length = 1;
    } else {
      piece.assign(name.substr(at, length));
    }
    // Cut whole: never half a character or half an escape.
    if (piece.size() > longest_file_stem - stem.size()) break;
    stem += piece;
    at += length;
  }
  return stem;
}

FileNamer::FileNamer(std::string extension, const std::vector<std::string>& reserved)
    : extension_(std::move(extension)) {
  for (const std::string& name : reserved) taken_.insert(folded(name));
}

std::vector<std::string> FileNamer::name(std::string_view component, int parts) {
  const std::string stem = safe_file_stem(component);
  std::vector<std::string> files;
  // Each try takes a new suffix, starting after the last one this stem took, so that many
  // components of one name cost one try each and not one per earlier namesake.
  std::size_t& attempt = next_attempt_[folded(stem)];
  for (attempt = std::max<std::size_t>(attempt, 1);; ++attempt) {
    std::string candidate = stem;
    if (attempt > 1) candidate += '~' + std::to_string(attempt);
    files.clear();
    if (parts == 0) {
      files.push_back(candidate + extension_);
    } else {
      for (int part = 1; part <= parts; ++part) {
        files.push_back(candidate + '.' + std::to_string(part) + extension_);
      }
    }
    const bool free = std::none_of(files.begin(), files.end(), [&](const std::string& file) {
      return taken_.contains(folded(file));
    });
    if (free) break;
  }
  ++attempt;
  for (const std::string& file : files) taken_.insert(folded(file));
  return files;
}

nlohmann::json index_document(std::string_view library,
                              const std::vector<ComponentFiles>& components) {
  nlohmann::json list = nlohmann::json::array();
  for (const ComponentFiles& component : components) {
    list.push_back({{"name", component.name},
                    {"storage_name", component.storage_name},
                    {"parts", component.parts},
                    {"files", component.files}});
  }
  return {{"library", library}, {"components", std::move(list)}};
}

}  // namespace companion
