// A Data stream taken apart into its records for editing, and a property record's text taken
// apart into its pieces: what is not changed keeps its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "altium_schlib/error.hpp"

namespace altium_schlib::detail {

/// The records of a Data stream, each whole (its 4-byte header, then its body), and the bytes
/// after the last record that the walk reads (damage or padding), kept as they are.
struct RecordList {
  std::vector<std::vector<std::uint8_t>> records;
  std::vector<std::uint8_t> tail;
};

/// Splits a Data stream as `next_record_body` walks it.
[[nodiscard]] RecordList split_records(std::span<const std::uint8_t> stream);

/// The records and tail joined again: the stream's bytes when nothing changed.
[[nodiscard]] std::vector<std::uint8_t> join_records(const RecordList& list);

/// Whether a whole record is a property record (its body starts with "|").
[[nodiscard]] bool is_property_record(std::span<const std::uint8_t> record) noexcept;

/// The body of a whole record as text (bytes as they are).
[[nodiscard]] std::string_view record_text(std::span<const std::uint8_t> record) noexcept;

/// A record of `body`: the body's length in the first two header bytes, the other two kept from
/// `header` (0, 0 and the kind flag: 0 for text, 1 for binary, for a new record). Fails with
/// `cannot_write` "record of {N} bytes, more than the 65535 a record holds".
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Error> make_record(
    std::string_view body, std::uint8_t header_byte_2, std::uint8_t header_byte_3);

/// A text record of a root stream (FileHeader, SectionKeys, Storage): the body's length in the
/// header's low 24 bits, the top byte 0 (text), as real libraries write a header too long for
/// 16 bits. Fails with `cannot_write` "record of {N} bytes, more than the 16777215 a record
/// holds".
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Error> make_root_record(std::string_view body);

/// `key` as a record whose keys are written in capitals ("RECORD", "OWNERPARTID") spells it when
/// `capitals`, else as given: how a key added to a record or a header follows the others.
[[nodiscard]] std::string key_spelled(std::string_view key, bool capitals);

/// The pieces of a property record's text, each "KEY=VALUE" byte for byte, for editing: joined
/// again they are the text as it was.
class PropertyPieces {
 public:
  /// `body`: a record body "|A=1|B=2" with or without its closing NUL.
  explicit PropertyPieces(std::string_view body);

  /// The text again, the closing NUL kept where it was.
  [[nodiscard]] std::string body() const;

  [[nodiscard]] std::size_t size() const noexcept { return pieces_.size(); }
  [[nodiscard]] std::string_view key(std::size_t i) const noexcept;
  /// The value as written (not trimmed).
  [[nodiscard]] std::string_view value(std::size_t i) const noexcept;

  /// The first piece whose key is `key` in any ASCII letter case (the "%UTF8%" twin is another
  /// key: "%UTF8%" + `key`).
  [[nodiscard]] std::optional<std::size_t> find(std::string_view key) const noexcept;

  void set_value(std::size_t i, std::string_view value);
  void insert(std::size_t position, std::string_view key, std::string_view value);
  void erase(std::size_t i);
  /// Removes the pieces whose key `drop(key)` is true.
  template <typename Drop>
  void erase_keys(Drop&& drop) {
    std::erase_if(pieces_, [&](const std::string& piece) {
      return drop(std::string_view(piece).substr(0, piece.find('=')));
    });
  }
  /// Removes every piece; the text before the first "|" and the closing NUL stay.
  void clear() noexcept { pieces_.clear(); }
  /// Appends a piece.
  void push_back(std::string_view key, std::string_view value) { insert(size(), key, value); }

  /// Sets the text of `key` from UTF-8 `text`: the plain key's value in the code page; a
  /// "%UTF8%" twin (kept or added before the plain key when the text is not ASCII) in UTF-8.
  /// A missing key is added after the piece with key `after` (any case; at the end when none),
  /// spelled as given unless the record writes its keys in capitals. Fails with
  /// `cannot_write` when `text` holds "|" or NUL.
  [[nodiscard]] std::expected<void, Error> set_text(std::string_view key, std::string_view text,
                                                    std::string_view after);

  /// Whether the record's keys are written in capitals ("RECORD", "OWNERPARTID").
  [[nodiscard]] bool capital_keys() const noexcept;

 private:
  std::string lead_;  // text before the first "|", normally empty
  std::vector<std::string> pieces_;
  bool closing_nul_ = false;
};

/// The value of RECORD in a property record, or -1.
[[nodiscard]] std::int64_t record_number(std::span<const std::uint8_t> record) noexcept;

/// A property record's body from its pieces in order: "|K=V|K=V" and the closing NUL. Values
/// are UTF-8; a value that is not ASCII goes in the code page after its "%UTF8%" twin, unless
/// the pieces give that twin. Fails with `cannot_write` "{what}: ..." for a key or value that
/// holds "|" or NUL, or a key that holds "=".
[[nodiscard]] std::expected<std::string, Error> property_body(
    std::span<const std::pair<std::string, std::string>> properties, std::string_view what);

/// Changes each OWNERINDEX of the list's property records by `renumber(old)` (a record's
/// position among all records, the component record 0, names its owner): after records are
/// inserted or removed, owners keep pointing to the same records. Fails as `make_record` fails.
template <typename Renumber>
[[nodiscard]] std::expected<void, Error> renumber_owners(RecordList& list, Renumber&& renumber);

/// The number in a value, as the reader reads OWNERINDEX; nothing when it is not one.
[[nodiscard]] std::optional<std::int64_t> integer_of(std::string_view value) noexcept;

template <typename Renumber>
std::expected<void, Error> renumber_owners(RecordList& list, Renumber&& renumber) {
  for (auto& record : list.records) {
    if (!is_property_record(record)) continue;
    const std::string_view text = record_text(record);
    if (text.find("=") == std::string_view::npos) continue;
    PropertyPieces pieces(text);
    const auto at = pieces.find("OwnerIndex");
    if (!at) continue;
    const auto old = integer_of(pieces.value(*at));
    if (!old) continue;
    const std::int64_t now = renumber(*old);
    if (now == *old) continue;
    pieces.set_value(*at, std::to_string(now));
    auto remade = make_record(pieces.body(), record[2], record[3]);
    if (!remade) return std::unexpected(std::move(remade.error()));
    record = std::move(*remade);
  }
  return {};
}

}  // namespace altium_schlib::detail
