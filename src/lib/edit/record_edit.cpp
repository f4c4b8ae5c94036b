/*
 * Splits a record stream into whole records plus an unread tail and joins them back byte for byte.
 * It also builds new records behind a length header and edits property record text piece by piece.
 * split_records copies each record's header and body as next_record_body walks the stream, and
 * join_records concatenates them, so an untouched list rebuilds the input. PropertyPieces cuts a
 * body on "|" into a lead, pieces and a closing-NUL flag, which body() reassembles; an edited body
 * goes back into a record through make_record with the old header's last two bytes, as
 * renumber_owners does. property_body writes a fresh body from key/value pairs, pairing non-ASCII
 * values with a "%UTF8%" twin key.
 */
#include "lib/edit/record_edit.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "cfb/byte_cursor.hpp"
#include "cfb/message.hpp"
#include "cfb/utf8.hpp"
#include "lib/records/code_page.hpp"
#include "lib/records/records.hpp"
#include "lib/text/utf8.hpp"

namespace altium_schlib::detail {
namespace {

using cfb::detail::message;

// Marks a key holding the UTF-8 copy of another key's value, while the plain key holds the same
// text in the code page.
constexpr std::string_view utf8_twin_prefix = "%UTF8%";
// Two header bytes hold the length, so 0xFFFF = 65535 bytes is the largest body make_record can
// frame.
constexpr std::size_t most_record_body = 0xFFFF;
// Root records also use the third header byte, giving 24 bits: 0xFFFFFF = 16777215 bytes.
constexpr std::size_t most_root_record_body = 0xFFFFFF;

// `body` after a record header: its length's low 16 bits, then the two bytes given.
std::vector<std::uint8_t> framed(std::string_view body, std::uint8_t header_byte_2,
                                 std::uint8_t header_byte_3) {
  // Bytes 0 and 1 hold the length low byte first; a 300-byte body (0x012C) gets 0x2C, 0x01.
  std::vector<std::uint8_t> record(record_header_size + body.size());
  // The cast keeps only the low 8 bits, so the length must already fit the header; the callers
  // check the size before calling.
  record[0] = static_cast<std::uint8_t>(body.size());
  record[1] = static_cast<std::uint8_t>(body.size() >> 8);
  record[2] = header_byte_2;
  record[3] = header_byte_3;
  std::copy(body.begin(), body.end(), record.begin() + record_header_size);
  return record;
}

bool is_ascii(std::string_view text) noexcept {
  // Any byte at 0x80 or above makes the text non-ASCII; empty text counts as ASCII.
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool holds_separator(std::string_view text) noexcept {
  // The two-character view includes the NUL, which a plain literal would stop at; either byte
  // would split a piece or end a body early.
  return text.find_first_of(std::string_view("|\0", 2)) != std::string_view::npos;
}

}  // namespace

RecordList split_records(std::span<const std::uint8_t> stream) {
  RecordList list;
  cfb::ByteCursor cursor(stream);
  while (true) {
    // The position before each read is kept so that, when next_record_body fails, everything from
    // that record's start goes into the tail untouched, partly read header included.
    const std::size_t start = cursor.position();
    if (!next_record_body(cursor)) {
      list.tail.assign(stream.begin() + static_cast<std::ptrdiff_t>(start), stream.end());
      break;
    }
    // On success the cursor sits after the body, so start to position is the whole record, header
    // included.
    list.records.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(start),
                              stream.begin() + static_cast<std::ptrdiff_t>(cursor.position()));
  }
  return list;
}

std::vector<std::uint8_t> join_records(const RecordList& list) {
  // Sizes are summed first so one reserve covers all the appends.
  std::size_t size = list.tail.size();
  for (const auto& record : list.records) size += record.size();
  std::vector<std::uint8_t> bytes;
  bytes.reserve(size);
  for (const auto& record : list.records) bytes.insert(bytes.end(), record.begin(), record.end());
  // The tail goes last, where split_records took it from.
  bytes.insert(bytes.end(), list.tail.begin(), list.tail.end());
  return bytes;
}

bool is_property_record(std::span<const std::uint8_t> record) noexcept {
  // A record of only a header, or less, has no body byte to test and is not a property record.
  return record.size() > record_header_size && record[record_header_size] == property_record_kind;
}

std::string_view record_text(std::span<const std::uint8_t> record) noexcept {
  // Too short to hold a body: an empty view rather than a read past the end.
  if (record.size() <= record_header_size) return {};
  // The view points into the record's own bytes, so it is valid only while that record is neither
  // replaced nor resized.
  return {reinterpret_cast<const char*>(record.data()) + record_header_size,
          record.size() - record_header_size};
}

std::expected<std::vector<std::uint8_t>, Error> make_record(std::string_view body,
                                                            std::uint8_t header_byte_2,
                                                            std::uint8_t header_byte_3) {
  // Checked before framing, because framed keeps only 16 bits of the length.
  if (body.size() > most_record_body) {
    return std::unexpected(Error{ErrorCode::cannot_write,
                                 message("record of {} bytes, more than the 65535 a record holds",
                                         std::uint64_t{body.size()})});
  }
  return framed(body, header_byte_2, header_byte_3);
}

std::expected<std::vector<std::uint8_t>, Error> make_root_record(std::string_view body) {
  if (body.size() > most_root_record_body) {
    return std::unexpected(Error{ErrorCode::cannot_write,
                                 message("record of {} bytes, more than the 16777215 a record holds",
                                         std::uint64_t{body.size()})});
  }
  // Byte 2 takes bits 16 to 23 of the length and byte 3 stays 0: a body of 0x012345 bytes gets the
  // header 45 23 01 00.
  return framed(body, static_cast<std::uint8_t>(body.size() >> 16), 0);
}

PropertyPieces::PropertyPieces(std::string_view body) {
  // The NUL is noted and cut first so it does not stick to the last piece's value; body() puts it
  // back.
  if (body.ends_with('\0')) {
    closing_nul_ = true;
    body.remove_suffix(1);
  }
  // Everything before the first bar is the lead; with no bar at all the whole body is the lead and
  // there are no pieces.
  const std::size_t first = body.find('|');
  lead_ = body.substr(0, first);
  if (first == std::string_view::npos) return;
  std::size_t start = first + 1;
  while (true) {
    const std::size_t bar = body.find('|', start);
    // With no further bar, substr(start, npos) takes the rest. A trailing bar yields a final empty
    // piece and "||" an empty piece between, both kept so body() rebuilds the bytes. "|A=1|B=2\0"
    // gives pieces "A=1" and "B=2" and the NUL flag.
    pieces_.emplace_back(body.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
}

std::string PropertyPieces::body() const {
  // Lead, then "|" before every piece, then the NUL if one was cut: the inverse of the
  // constructor.
  std::string text = lead_;
  for (const auto& piece : pieces_) {
    text += '|';
    text += piece;
  }
  if (closing_nul_) text.push_back('\0');
  return text;
}

std::string_view PropertyPieces::key(std::size_t i) const noexcept {
  const std::string_view piece = pieces_[i];
  // Without "=" the whole piece is the key, since find gives npos and substr takes everything; i
  // must be below size().
  return piece.substr(0, piece.find('='));
}

std::string_view PropertyPieces::value(std::size_t i) const noexcept {
  const std::string_view piece = pieces_[i];
  const std::size_t equals = piece.find('=');
  // A piece with no "=" has an empty value, not the piece itself.
  return equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
}

std::optional<std::size_t> PropertyPieces::find(std::string_view key) const noexcept {
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    // Pieces without "=" are skipped, so a bare "OwnerIndex" piece never matches; keys compare in
    // any ASCII case and the first match wins when a key repeats.
    if (pieces_[i].find('=') != std::string::npos && equals_ignoring_ascii_case(this->key(i), key)) {
      return i;
    }
  }
  return std::nullopt;
}

void PropertyPieces::set_value(std::size_t i, std::string_view value) {
  // Keeps the key as written and replaces everything after the first "="; a piece with no "="
  // gains one.
  pieces_[i] = std::string(key(i)) + "=" + std::string(value);
}

void PropertyPieces::insert(std::size_t position, std::string_view key, std::string_view value) {
  // position may equal size() to append; pieces at and after it move one place up, so indices held
  // by callers shift.
  pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(position),
                 std::string(key) + "=" + std::string(value));
}

void PropertyPieces::erase(std::size_t i) {
  // Indices after i move down by one.
  pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(i));
}

bool PropertyPieces::capital_keys() const noexcept {
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    const std::string_view written = key(i);
    // RECORD decides nothing, so the first other key with any letter decides: "OWNERPARTID" gives
    // true, "OwnerPartId" false, and keys without letters are passed over.
    if (equals_ignoring_ascii_case(written, "RECORD")) continue;
    const bool lower = std::ranges::any_of(written, [](char c) { return c >= 'a' && c <= 'z'; });
    const bool upper = std::ranges::any_of(written, [](char c) { return c >= 'A' && c <= 'Z'; });
    if (lower || upper) return !lower;
  }
  // No key with letters, or no pieces, counts as not capitals, so an added key keeps the caller's
  // spelling.
  return false;
}

std::expected<void, Error> PropertyPieces::set_text(std::string_view key, std::string_view text,
                                                    std::string_view after) {
  // Checked before any change, so a failure leaves the pieces as they were.
  if (holds_separator(text)) {
    return std::unexpected(Error{ErrorCode::cannot_write,
                                 message("the value of {} cannot hold \"|\" or NUL", key)});
  }
  const std::string twin_key = std::string(utf8_twin_prefix) + std::string(key);
  const std::string plain = encode_code_page_text(text);
  auto plain_at = find(key);
  auto twin_at = find(twin_key);
  if (!plain_at) {
    // A new plain key goes right after the piece of `after`, or at the end when `after` is absent.
    std::size_t position = size();
    if (const auto anchor = find(after)) position = *anchor + 1;
    const std::string spelled = key_spelled(key, capital_keys());
    insert(position, spelled, plain);
    plain_at = position;
    // The insertion moved every piece at or after `position` up one, so a twin found there is
    // shifted to keep pointing at it.
    if (twin_at && *twin_at >= position) ++*twin_at;
  } else {
    set_value(*plain_at, plain);
  }
  if (twin_at) {
    // An existing twin always gets the UTF-8 text, even when that text is now ASCII, so twin and
    // plain key stay in step.
    set_value(*twin_at, text);
  } else if (!is_ascii(text)) {
    // The twin copies the plain key's spelling as written ("Text" gives "%UTF8%Text"). Inserting
    // at plain_at puts it before the plain key: "A=1","Text=x" becomes
    // "A=1","%UTF8%Text=…","Text=…".
    const std::string spelled =
        std::string(utf8_twin_prefix) + std::string(this->key(*plain_at));
    insert(*plain_at, spelled, text);
  }
  return {};
}

std::int64_t record_number(std::span<const std::uint8_t> record) noexcept {
  // -1 covers a record that is not a property record, a missing RECORD key and a value that is not
  // a whole integer.
  if (!is_property_record(record)) return -1;
  const auto value = property_view(record_text(record), "RECORD");
  if (!value) return -1;
  return integer_of(*value).value_or(-1);
}

std::optional<std::int64_t> integer_of(std::string_view value) noexcept {
  // White space and one closing NUL, which the last value of a body may carry, are dropped before
  // parsing.
  value = trim_white_space(value);
  if (value.ends_with('\0')) value.remove_suffix(1);
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  // The whole remaining text must be the number: "12abc", "", "+5" (from_chars takes no plus sign)
  // and values beyond int64 give nothing; " -3" gives -3.
  if (error != std::errc{} || end != value.data() + value.size()) return std::nullopt;
  return number;
}

std::expected<std::string, Error> property_body(
    std::span<const std::pair<std::string, std::string>> properties, std::string_view what) {
  std::string body;
  for (const auto& [key, value] : properties) {
    // Keys are checked before values, so a bad key is reported first; the key is decoded lossily
    // only for the message.
    if (holds_separator(key) || key.find('=') != std::string::npos || key.empty()) {
      return std::unexpected(Error{
          ErrorCode::cannot_write,
          message("{}: the key \"{}\" cannot be written (empty, or holding \"|\", \"=\" or NUL)",
                  what, decode_utf8_lossy(key))});
    }
    if (holds_separator(value)) {
      return std::unexpected(Error{ErrorCode::cannot_write,
                                   message("{}: the value of {} cannot hold \"|\" or NUL", what,
                                           decode_utf8_lossy(key))});
    }
    // Scans every pair, before or after this one, for a "%UTF8%" twin of this key in any case; the
    // size test skips most pairs before a string is built.
    const bool twin_given = std::ranges::any_of(properties, [&](const auto& other) {
      return other.first.size() == utf8_twin_prefix.size() + key.size() &&
             equals_ignoring_ascii_case(other.first, std::string(utf8_twin_prefix) + key);
    });
    // A key longer than the prefix and starting with it is itself a twin; "%UTF8%" alone is an
    // ordinary key.
    const bool is_twin = key.size() > utf8_twin_prefix.size() &&
                         equals_ignoring_ascii_case(key.substr(0, utf8_twin_prefix.size()),
                                                    utf8_twin_prefix);
    // Twins keep UTF-8 and ASCII needs no twin; bytes that are not valid UTF-8 are written as
    // given, with no twin and no code page conversion.
    if (is_twin || is_ascii(value) || !cfb::utf8::is_valid(value)) {
      body += "|" + key + "=" + value;
      continue;
    }
    // Non-ASCII UTF-8 without a given twin writes the twin first, then the plain key in the code
    // page: "|%UTF8%Name=…|Name=…". A given twin is written by its own pair, so only the plain key
    // is converted here.
    if (!twin_given) body += "|" + std::string(utf8_twin_prefix) + key + "=" + value;
    body += "|" + key + "=" + encode_code_page_text(value);
  }
  // The body always ends with one NUL; no properties give a body of just that NUL.
  body.push_back('\0');
  return body;
}

std::string key_spelled(std::string_view key, bool capitals) {
  std::string out(key);
  if (capitals) {
    for (char& c : out) {
      // Only ASCII a to z change; every other byte, UTF-8 sequences included, passes through.
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

}  // namespace altium_schlib::detail
