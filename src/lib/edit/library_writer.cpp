// The public LibraryWriter: the components gathered for a library, the edits made to them, and
// the library file written from them.
#include "altium_schlib/writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <utility>

#include "cfb/message.hpp"
#include "cfb/name_order.hpp"
#include "cfb/utf8.hpp"
#include "cfb/writer.hpp"
#include "common/os_error.hpp"
#include "common/out_of_memory.hpp"
#include "lib/edit/file_header.hpp"
#include "lib/edit/held_component.hpp"
#include "lib/edit/record_edit.hpp"
#include "lib/library/image_storage.hpp"
#include "lib/library/library_state.hpp"
#include "lib/library/load.hpp"
#include "lib/records/property_record.hpp"
#include "lib/records/code_page.hpp"
#include "lib/records/records.hpp"
#include "lib/text/utf8.hpp"

namespace altium_schlib {

using detail::HeldComponent;
using detail::HeldEntry;
using detail::PropertyPieces;
using detail::RecordList;
using detail::SourceLibrary;

// The components as they would be written, and their indices in storage-name order for
// lookups.
struct ComponentListing {
  // Storage name and full name of each held component, in the components' order, as a reader of
  // the written file would see them.
  std::vector<ComponentName> names;
  // Indices into `names` sorted by storage name in compound-file order, which choose searches with
  // partition_point.
  std::vector<std::size_t> by_storage_name;
};

// Sources are shared with writers made by empty_sharing_sources, which is why they are const;
// everything else belongs to this writer alone.
struct LibraryWriter::State {
  std::vector<std::shared_ptr<const SourceLibrary>> sources;  // the first gives the header
  // Kept the same length as `sources`: source_of and empty_sharing_sources grow both, and each set
  // holds the list indices of that source already given to a held component.
  std::vector<std::set<std::size_t>> taken_list_entries;     // by source: given to a component
  std::vector<HeldComponent> components;
  // Made when first needed after the components or their names change (listing_changed), so
  // that a run of edits over many components costs each a search rather than naming them all.
  mutable std::optional<ComponentListing> listing;
};

namespace {

using cfb::detail::message;

// Names of the root's own streams; storage_names also keeps components away from these.
constexpr std::string_view file_header_name = "FileHeader";
constexpr std::string_view storage_name = "Storage";
constexpr std::string_view section_keys_name = "SectionKeys";
// A compound-file entry name holds at most 32 UTF-16 units including its terminator, so 31 units
// of text.
constexpr std::size_t most_storage_name_units = 31;
// RECORD values of the parameter, designator, implementation-list and implementation records that
// the edits look for.
constexpr std::int64_t parameter_record_number = 41;
constexpr std::int64_t designator_record_number = 34;
constexpr std::int64_t implementation_list_record_number = 44;
constexpr std::int64_t implementation_record_number = 45;
// deliver hands the sink 1 << 16 = 65536 bytes at a time.
constexpr std::size_t sink_piece = std::size_t{1} << 16;

Error cannot_write(std::string text) { return Error{ErrorCode::cannot_write, std::move(text)}; }

std::string shown(std::string_view name) { return detail::decode_utf8_lossy(name); }

Error no_such_parameter(std::string_view name, std::string_view component_full_name) {
  return Error{ErrorCode::no_such_component,
               message("no parameter {} in component {}", shown(name), shown(component_full_name))};
}

bool same_name(std::string_view a, std::string_view b) {
  return cfb::compare_names(a, b) == std::strong_ordering::equal;
}

// A full name's characters a property value cannot hold.
std::expected<void, Error> check_full_name(std::string_view full_name) {
  // "|" separates a record's properties and NUL ends its text, so a name holding either could not
  // be stored as a property value.
  if (full_name.empty()) return std::unexpected(cannot_write("a component's full name cannot be empty"));
  if (full_name.find_first_of(std::string_view("|\0", 2)) != std::string_view::npos) {
    return std::unexpected(
        cannot_write(message("the full name {} cannot hold \"|\" or NUL", cfb::quote_name(shown(full_name)))));
  }
  return {};
}

// The first `units` UTF-16 units' worth of whole characters of valid UTF-8 `text`.
std::string cut_to_units(std::string_view text, std::size_t units) {
  // Counts UTF-16 units: a code point at or above 0x10000 needs a surrogate pair (2 units), any
  // other one unit. The loop stops before a character that would pass the limit, so a pair is
  // never split. Example: "ab" followed by one such character with units = 3 gives "ab" (1 + 1,
  // then 2 more would make 4).
  std::size_t used = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    const char32_t code_point = cfb::utf8::next_code_point(text, next);
    const std::size_t width = code_point >= 0x10000 ? 2 : 1;
    if (used + width > units) break;
    used += width;
    pos = next;
  }
  return std::string(text.substr(0, pos));
}

// A storage name made from a full name: the characters the compound file forbids in a name
// written "_", a leading U+0001 (which the reader passes over) too, cut to 31 UTF-16 units.
std::string storage_name_from(std::string_view full_name) {
  // Decoded lossily first, so the text passed to cut_to_units is valid UTF-8. The replaced
  // characters are single ASCII bytes and cannot sit inside a multi-byte sequence. Example:
  // "A/B:C" becomes "A_B_C".
  std::string name = detail::decode_utf8_lossy(full_name);
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == ':' || c == '!' || c == '\0') c = '_';
  }
  if (name.starts_with('\x01')) name[0] = '_';
  // A copied component may carry an empty full name (check_full_name guards only new and renamed
  // ones); "_" keeps the storage name from being empty.
  if (name.empty()) name = "_";
  return cut_to_units(name, most_storage_name_units);
}

// The full name a reader gives a component written under `storage_name`: a full name that is
// not the storage name is kept in SectionKeys, which readers take without the white space
// around it; one that a property value cannot hold ("|", NUL) or that is blank is not kept, and
// the storage name stands for it.
std::string full_name_as_read(const std::string& full_name, const std::string& written_storage) {
  // A full name equal to its storage name needs no SectionKeys entry.
  if (full_name == written_storage) return full_name;
  if (full_name.find_first_of(std::string_view("|\0", 2)) != std::string::npos) return written_storage;
  // Example: " R1 " under the storage name "R1_x" reads back as "R1"; a full name of spaces alone
  // reads back as the storage name.
  const std::string_view trimmed = detail::trim_white_space(full_name);
  return trimmed.empty() ? written_storage : std::string(trimmed);
}

// Whether a kept storage name can be written as it is.
bool writable_storage_name(std::string_view name) {
  // A kept name must meet the rules that storage_name_from enforces on made names, and must not be
  // one that is_excluded_storage_name rejects; otherwise a new name is made from the full name.
  return !name.empty() && cfb::utf8::is_valid(name) &&
         cfb::utf8::utf16_length(name) <= most_storage_name_units &&
         name.find_first_of(std::string_view("/\\:!\0", 5)) == std::string_view::npos &&
         !detail::is_excluded_storage_name(name);
}

// Reads a stream of `file` whole; its failure as "open {path}: {cause}", or as
// `stream_past_file_end` when the file ends inside it.
std::expected<std::vector<std::uint8_t>, Error> read_entry(const cfb::CompoundFile& file,
                                                           std::uint32_t entry, const std::string& path) {
  // Errors while reading a source file are reported as damaged_library, keyed by the entry's path.
  const auto handle = file.open_entry(entry, path);
  if (!handle) {
    return std::unexpected(Error{ErrorCode::damaged_library, "open " + path + ": " + handle.error().message});
  }
  std::vector<std::uint8_t> storage;
  bool stored = true;
  const auto bytes = file.stream_bytes(*handle, storage, stored);
  if (!bytes) {
    return std::unexpected(Error{ErrorCode::damaged_library, "open " + path + ": " + bytes.error().message});
  }
  // A file cut short would have the fill written in place of the stream's missing bytes.
  if (!stored) return std::unexpected(detail::stream_past_file_end(path));
  // When stream_bytes gives bytes held elsewhere than `storage`, they are copied in, so that the
  // returned vector owns them.
  if (bytes->data() != storage.data()) storage.assign(bytes->begin(), bytes->end());
  return storage;
}

// Copies the storage at `top` with everything below it, walked with an explicit stack, into a
// flat tree whose entry 0 is the storage itself.
std::expected<std::vector<HeldEntry>, Error> copy_tree(const cfb::CompoundFile& file,
                                                       std::uint32_t top, const std::string& top_path,
                                                       std::string top_name) {
  // Entry 0 is the top storage with parent 0; each later entry names its parent by its index in
  // this vector. Pending records the file's entry index, the held index and a path for error
  // messages.
  std::vector<HeldEntry> entries{{std::move(top_name), true, 0, {}}};
  struct Pending {
    std::uint32_t entry;
    std::uint32_t held;
    std::string path;
  };
  std::vector<Pending> pending{{top, 0, top_path}};
  while (!pending.empty()) {
    Pending storage = std::move(pending.back());
    pending.pop_back();
    // Entries are pushed before their storages are walked, so a parent's index is always below its
    // children's, even though the walk takes storages last in, first out.
    for (const cfb::ChildEntry& child : file.children(storage.entry)) {
      const std::string path = storage.path + "/" + child.name;
      // The held index is taken before the push, so it is the index the child will have.
      const auto held = static_cast<std::uint32_t>(entries.size());
      if (child.type == cfb::ObjectType::stream) {
        auto bytes = read_entry(file, child.entry_index, path);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        entries.push_back({child.name, false, storage.held, std::move(*bytes)});
      } else {
        entries.push_back({child.name, true, storage.held, {}});
        pending.push_back({child.entry_index, held, path});
      }
    }
  }
  return entries;
}

// The library `library` as a source: found among those already met, or read now.
std::expected<std::size_t, Error> source_of(LibraryWriter::State& state, const Library& library) {
  // Sources are told apart by the opened library's `opening` value, not by address.
  const Library::State& opened = detail::LibraryAccess::state(library);
  // The last one met first: components come from one library after another.
  for (std::size_t i = state.sources.size(); i-- > 0;) {
    if (state.sources[i]->opening == opened.opening) return i;
  }
  auto made = std::make_shared<SourceLibrary>();
  SourceLibrary& source = *made;
  source.opening = opened.opening;
  source.component_count = opened.components.size();
  std::vector<std::uint8_t> storage;
  // The header's bytes may point into `storage`, so they are read into the FileHeader before
  // `storage` goes out of scope.
  if (const auto header = opened.file_header(storage)) {
    source.has_file_header = true;
    source.header = detail::read_file_header(*header);
    if (!source.header.text) {
      // Not a header record: kept for a library written back unchanged, otherwise rebuilt as
      // the header of a library made from nothing.
      std::vector<std::uint8_t> stored = std::move(source.header.stored);
      source.header = detail::default_file_header();
      source.header.stored = std::move(stored);
    }
  } else {
    source.header = detail::default_file_header();
  }
  // A sorted copy, so each root child is checked by binary search; component storages are skipped
  // here because add_copy copies them itself.
  std::vector<std::uint32_t> component_entries = opened.storage_entries;
  std::ranges::sort(component_entries);
  for (const cfb::ChildEntry& child : opened.file.root_children()) {
    if (std::ranges::binary_search(component_entries, child.entry_index)) continue;
    const std::string path = "/" + child.name;
    // Only streams with these three names are read apart; a storage with one of these names is
    // copied with the other root entries.
    if (child.type == cfb::ObjectType::stream &&
        (child.name == file_header_name || child.name == storage_name || child.name == section_keys_name)) {
      auto bytes = read_entry(opened.file, child.entry_index, path);
      if (child.name == storage_name && bytes) {
        source.storage = std::move(*bytes);
        source.has_storage = true;
      } else if (child.name == section_keys_name && bytes) {
        source.section_keys = std::move(*bytes);
      }
      // A read failure of these three streams is not an error; a failure of any other root entry
      // ends source_of.
      continue;  // an unreadable one is rebuilt
    }
    std::expected<std::vector<HeldEntry>, Error> tree;
    if (child.type == cfb::ObjectType::stream) {
      auto bytes = read_entry(opened.file, child.entry_index, path);
      if (!bytes) return std::unexpected(std::move(bytes.error()));
      tree = std::vector<HeldEntry>{{child.name, false, 0, std::move(*bytes)}};
    } else {
      tree = copy_tree(opened.file, child.entry_index, path, child.name);
    }
    if (!tree) return std::unexpected(std::move(tree.error()));
    // Tree index j lands at base + j, so a child's parent moves by base, and the tree's top keeps
    // parent 0, the root. Example: with only entry 0 held, a storage X with a stream Y goes in as
    // X at 1 (parent 0) and Y at 2 (parent 0 + 1 = 1).
    const auto base = static_cast<std::uint32_t>(source.other_root_entries.size());
    for (std::size_t k = 0; k < tree->size(); ++k) {
      HeldEntry entry = std::move((*tree)[k]);
      entry.parent = k == 0 ? 0 : entry.parent + base;
      source.other_root_entries.push_back(std::move(entry));
    }
  }
  // Made only after `storage` holds its final bytes, since the records view it; the SourceLibrary
  // sits behind a shared_ptr and is never changed afterwards, so the views stay valid.
  source.image_files = detail::stored_file_records(source.storage);
  // The map iterates in ascending list index, so each name's vector is in list order, which
  // add_copy relies on to give out the first untaken entry.
  for (const auto& [list_index, entry] : source.header.list) {
    const std::string listed = detail::FileHeader::listed_name(entry);
    source.list_by_name[listed].push_back(list_index);
    source.list_by_storage_name[storage_name_from(listed)].push_back(list_index);
  }
  state.sources.push_back(std::move(made));
  state.taken_list_entries.emplace_back();
  return state.sources.size() - 1;
}

std::expected<void, Error> add_copy(LibraryWriter::State& state, const Library& library,
                                    ComponentChoice choice) {
  const Library::State& opened = detail::LibraryAccess::state(library);
  // The choice is resolved before anything of the source library is read.
  const auto index = opened.choose(choice);
  if (!index) return std::unexpected(index.error());
  const auto source_index = source_of(state, library);
  if (!source_index) return std::unexpected(source_index.error());
  const SourceLibrary& source = *state.sources[*source_index];
  // A list entry taken here is never handed to a second component of this writer, even when two
  // storages share a full name.
  std::set<std::size_t>& taken = state.taken_list_entries[*source_index];
  const ComponentName& name = opened.components[*index];
  // The component is copied under its storage name and keeps it as kept_storage_name, so
  // storage_names reuses it while it is free and writable.
  auto entries = copy_tree(opened.file, opened.storage_entries[*index], "/" + name.storage_name,
                           name.storage_name);
  if (!entries) {
    return std::unexpected(cannot_write(message("component {} cannot be copied: {}",
                                                shown(name.full_name), entries.error().message)));
  }
  HeldComponent component{.full_name = name.full_name,
                          .kept_storage_name = name.storage_name,
                          .entries = std::move(*entries),
                          .source = *source_index,
                          .source_position = *index};
  // Its entry in the header's list: the first entry of its name not taken yet, or else of a
  // name whose storage name is the component's (a name with "/" that no SectionKeys maps).
  const auto take_from = [&](const auto& entries_by_name, const std::string& key) {
    const auto found = entries_by_name.find(key);
    if (found == entries_by_name.end()) return;
    for (const std::size_t list_index : found->second) {
      if (taken.contains(list_index)) continue;
      taken.insert(list_index);
      component.list_entry = source.header.list.at(list_index);
      return;
    }
  };
  // The full name is tried first, then the storage name made from each listed name. Example: a
  // listed "A/B" has the storage name "A_B", which matches a component read as "A_B" whose full
  // name is also "A_B".
  take_from(source.list_by_name, name.full_name);
  if (!component.list_entry) take_from(source.list_by_storage_name, name.storage_name);
  // The images it draws; a library that stores no file has none to give.
  if (const auto data = component.data_entry(); data && !source.image_files.empty()) {
    for (const std::string& image : detail::embedded_image_names(component.entries[*data].bytes)) {
      const bool held = std::ranges::any_of(component.images, [&](const auto& kept) { return kept.first == image; });
      if (held) continue;
      for (const auto& file : source.image_files) {
        if (file.lookup_name != image) continue;
        component.images.push_back({image, std::vector<std::uint8_t>(file.record.begin(), file.record.end())});
        break;
      }
    }
  }
  state.components.push_back(std::move(component));
  // Any change to the components or their names resets the cached listing.
  state.listing.reset();
  return {};
}

// The index of the chosen component among those held: by storage name as it would be written,
// then by full name.
const ComponentListing& listed(const LibraryWriter::State& state);

std::expected<std::size_t, Error> choose(const LibraryWriter::State& state, ComponentChoice choice) {
  // With no name, the first held component is chosen.
  if (!choice.name()) {
    if (state.components.empty()) {
      return std::unexpected(Error{ErrorCode::no_such_component, "no component in the library being written"});
    }
    return 0;
  }
  const std::string_view wanted = *choice.name();
  const ComponentListing& listing = listed(state);
  // A storage name is looked for only when the wanted text is valid UTF-8, by binary search over
  // by_storage_name; the full names (as read) are then searched in order, byte for byte. A
  // component whose storage name equals another's full name therefore wins.
  if (cfb::utf8::is_valid(wanted)) {
    const auto at = std::ranges::partition_point(listing.by_storage_name, [&](std::size_t i) {
      return cfb::compare_names(listing.names[i].storage_name, wanted) == std::strong_ordering::less;
    });
    if (at != listing.by_storage_name.end() && same_name(listing.names[*at].storage_name, wanted)) return *at;
  }
  for (std::size_t i = 0; i < listing.names.size(); ++i) {
    if (listing.names[i].full_name == wanted) return i;
  }
  return std::unexpected(Error{ErrorCode::no_such_component,
                               message("no component {} in the library being written", shown(wanted))});
}

// Storage names for every held component: kept names while free, then names made from the full
// names, made unique with "~2", "~3", ...
std::vector<std::string> storage_names(const LibraryWriter::State& state) {
  // Compared in compound-file name order, so a component never gets a name that order sees as one
  // of these reserved names or as a top-level entry of the first library.
  std::set<std::string, detail::NameLess> taken{std::string(file_header_name), std::string(storage_name),
                                                std::string(section_keys_name), "FileVersionInfo", "Library"};
  if (!state.sources.empty()) {
    const auto& others = state.sources.front()->other_root_entries;
    for (std::size_t k = 1; k < others.size(); ++k) {
      if (others[k].parent == 0) taken.insert(others[k].name);
    }
  }
  std::vector<std::string> names(state.components.size());
  for (std::size_t i = 0; i < state.components.size(); ++i) {
    const std::string& kept = state.components[i].kept_storage_name;
    // First pass: kept names in component order, so for a duplicate kept name the earlier
    // component keeps it and the later one gets a made name.
    if (writable_storage_name(kept) && taken.insert(kept).second) names[i] = kept;
  }
  for (std::size_t i = 0; i < state.components.size(); ++i) {
    if (!names[i].empty()) continue;
    const std::string base = storage_name_from(state.components[i].full_name);
    std::string name = base;
    // Suffixes from 2 on until a free name turns up; the base is cut so the name with its suffix
    // still fits in 31 units (the suffix is ASCII, so its byte size equals its units). Example:
    // two components named "R" become "R" and "R~2".
    for (std::size_t n = 2; !taken.insert(name).second; ++n) {
      const std::string suffix = "~" + std::to_string(n);
      name = cut_to_units(base, most_storage_name_units - suffix.size()) + suffix;
    }
    names[i] = name;
  }
  return names;
}

// The state's listing, made now if the components changed since it was last made.
const ComponentListing& listed(const LibraryWriter::State& state) {
  // `listing` is mutable so that a const State can build it lazily; every method that changes
  // components or names resets it.
  if (!state.listing) {
    const std::vector<std::string> names = storage_names(state);
    ComponentListing listing;
    for (std::size_t i = 0; i < names.size(); ++i) {
      // The full name recorded is the one a reader would give the written component, not always
      // the held one.
      listing.names.push_back({names[i], full_name_as_read(state.components[i].full_name, names[i])});
    }
    listing.by_storage_name.resize(names.size());
    // Indices 0..n−1, sorted by storage name in compound-file order.
    std::iota(listing.by_storage_name.begin(), listing.by_storage_name.end(), std::size_t{0});
    std::ranges::sort(listing.by_storage_name, [&](std::size_t a, std::size_t b) {
      return cfb::compare_names(names[a], names[b]) == std::strong_ordering::less;
    });
    state.listing = std::move(listing);
  }
  return *state.listing;
}

// The chosen component's Data stream as records, for an edit.
struct DataEdit {
  // Points into state.components, so nothing may add or remove components between begin_edit and
  // finish_edit. The edit works on `list`; its bytes reach the component only in finish_edit, so a
  // failure before that leaves the Data stream as it was.
  HeldComponent* component;
  std::size_t data;
  RecordList list;
  std::size_t component_record;
};

std::expected<DataEdit, Error> begin_edit(LibraryWriter::State& state, std::size_t index) {
  HeldComponent& component = state.components[index];
  const auto data = component.data_entry();
  if (!data) {
    return std::unexpected(cannot_write(message("component {} has no Data stream to edit", shown(component.full_name))));
  }
  // The whole stream is split once, and the first RECORD=1 record is found in it for the edits to
  // read and change.
  RecordList list = detail::split_records(component.entries[*data].bytes);
  const auto record = detail::component_record(list);
  if (!record) {
    return std::unexpected(cannot_write(message("component {} has no component record (RECORD=1)", shown(component.full_name))));
  }
  return DataEdit{&component, *data, std::move(list), *record};
}

void finish_edit(DataEdit& edit) {
  edit.component->entries[edit.data].bytes = detail::join_records(edit.list);
}

// Replaces a record of the edit by its pieces.
std::expected<void, Error> put_pieces(DataEdit& edit, std::size_t record, const PropertyPieces& pieces) {
  auto& bytes = edit.list.records[record];
  // The record's header bytes 2 and 3 are passed back unchanged, so the remade record keeps them
  // and only its body changes.
  auto remade = detail::make_record(pieces.body(), bytes[2], bytes[3]);
  if (!remade) {
    return std::unexpected(cannot_write(message("component {}: {}", shown(edit.component->full_name), remade.error().message)));
  }
  bytes = std::move(*remade);
  return {};
}

// Inserts a record at `position`, owners renumbered.
std::expected<void, Error> insert_record(DataEdit& edit, std::size_t position, std::vector<std::uint8_t> record) {
  // Owners are renumbered before the insert: an owner at or past the position moves up by one.
  // Example: inserting at 3 turns owner 3 into 4 and leaves owner 2 as it is.
  auto renumbered = detail::renumber_owners(edit.list, [&](std::int64_t owner) {
    return owner >= static_cast<std::int64_t>(position) ? owner + 1 : owner;
  });
  if (!renumbered) return renumbered;
  edit.list.records.insert(edit.list.records.begin() + static_cast<std::ptrdiff_t>(position), std::move(record));
  edit.component->records_added_or_removed = true;
  return {};
}

std::expected<void, Error> erase_record(DataEdit& edit, std::size_t position) {
  // Erased first, then owners past the position move down by one. Example: erasing record 3 turns
  // owner 5 into 4.
  edit.list.records.erase(edit.list.records.begin() + static_cast<std::ptrdiff_t>(position));
  edit.component->records_added_or_removed = true;
  return detail::renumber_owners(edit.list, [&](std::int64_t owner) {
    return owner > static_cast<std::int64_t>(position) ? owner - 1 : owner;
  });
}

// The text of `key` in a property record (its UTF-8 twin first), decoded.
std::optional<std::string> text_value(std::span<const std::uint8_t> record, std::string_view key) {
  // A property record's text ends with NUL, which is dropped before the lookup. The %UTF8% twin,
  // when present, is preferred over the code-page value.
  const std::string_view text = detail::record_text(record);
  std::string_view body = text;
  if (body.ends_with('\0')) body.remove_suffix(1);
  const auto twin = detail::property_view(body, "%UTF8%" + std::string(key));
  if (twin) return detail::decode_utf8_lossy(*twin);
  const auto value = detail::property_view(body, key);
  if (!value) return std::nullopt;
  return detail::decode_code_page_text(*value);
}

// Whether a record is one of the component's own parameters (not a pin's).
bool is_component_parameter(std::span<const std::uint8_t> record) {
  // A parameter with no OwnerIndex, or one that is zero, negative or not an integer (read as 0),
  // belongs to the component; a positive one points at another record, such as a pin.
  if (detail::record_number(record) != parameter_record_number) return false;
  std::string_view body = detail::record_text(record);
  if (body.ends_with('\0')) body.remove_suffix(1);
  const auto owner = detail::property_view(body, "OwnerIndex");
  return !owner || detail::integer_of(*owner).value_or(0) <= 0;
}

bool same_parameter_name(std::span<const std::uint8_t> record, std::string_view name) {
  const auto written = text_value(record, "Name");
  // Parameter names are matched ignoring ASCII case.
  return written && detail::equals_ignoring_ascii_case(*written, name);
}

// The key spelled in capitals when the model record writes its keys in capitals, so that new keys
// match the record they join.
std::string key_as(const PropertyPieces& model, std::string_view key) {
  return detail::key_spelled(key, model.capital_keys());
}

// IsHidden=T, or IsHidden=F where the record has the key (one that never had it stays without).
void set_hidden(PropertyPieces& pieces, bool hidden) {
  // A new IsHidden key is put before Text, or at the end when the record has no Text.
  if (const auto at = pieces.find("IsHidden")) {
    pieces.set_value(*at, hidden ? "T" : "F");
  } else if (hidden) {
    const auto text = pieces.find("Text");
    pieces.insert(text ? *text : pieces.size(), key_as(pieces, "IsHidden"), "T");
  }
}

// Writes `bytes` to the sink in pieces; fails once the sink has.
std::expected<void, Error> deliver(std::span<const std::uint8_t> bytes, ByteSink& sink) {
  // The sink is checked before each piece, so nothing more is written after it fails; the check
  // after the loop also catches a failure on the last piece. Empty bytes write nothing and still
  // report a failed sink.
  for (std::size_t at = 0; at < bytes.size(); at += sink_piece) {
    if (sink.failed()) break;
    sink.write(bytes.subspan(at, std::min(sink_piece, bytes.size() - at)));
  }
  if (sink.failed()) return std::unexpected(Error{ErrorCode::write_failed, "write: the sink failed"});
  return {};
}

// Whether the library would be written back as its one source has it: every component of
// that source in its order, none renamed or re-described, no record added or removed.
bool unchanged_source(const LibraryWriter::State& state, const std::vector<std::string>& names) {
  // Only the first source is checked. It must have had a FileHeader and the same number of
  // components, and every component must come from it at its own position, keep its storage name
  // and carry neither flag; then the stored header, Storage and SectionKeys are written byte for
  // byte.
  if (state.sources.empty()) return false;
  const SourceLibrary& source = *state.sources.front();
  if (!source.has_file_header || source.component_count != state.components.size()) return false;
  for (std::size_t i = 0; i < state.components.size(); ++i) {
    const HeldComponent& component = state.components[i];
    if (component.source != 0 || component.source_position != i || component.renamed_or_described ||
        names[i] != component.kept_storage_name || component.records_added_or_removed) {
      return false;
    }
  }
  return true;
}

std::expected<std::vector<std::uint8_t>, Error> write_library(const LibraryWriter::State& state) {
  // With no source, the header of a library made from nothing is the base.
  const detail::FileHeader base =
      state.sources.empty() ? detail::default_file_header() : state.sources.front()->header;
  const std::vector<std::string> names = storage_names(state);
  const bool unchanged = unchanged_source(state, names);

  // Data streams rewritten for the font table of the written header.
  std::map<std::size_t, std::vector<std::uint8_t>> rewritten;
  detail::HeaderContents contents;
  if (!unchanged) {
    // Starts at 1 because Weight counts every record of the library plus one. Example: two
    // components of 5 and 7 records give Weight 13.
    std::int64_t records = 1;
    std::map<std::size_t, detail::HeaderFont> fonts = base.fonts;
    // New ids start past both FontIdCount and the highest id in the table. Example: FontIdCount 3
    // with fonts 1..3 gives 4; FontIdCount 0 with fonts up to 2 gives 3.
    std::size_t next_id = std::max<std::size_t>(base.font_count > 0 ? static_cast<std::size_t>(base.font_count) : 0,
                                                fonts.empty() ? 0 : fonts.rbegin()->first) + 1;
    for (std::size_t i = 0; i < state.components.size(); ++i) {
      const HeldComponent& component = state.components[i];
      const auto data = component.data_entry();
      // A component without a Data stream gives an empty span: no records, and a list entry with
      // an empty description.
      const std::span<const std::uint8_t> bytes =
          data ? std::span<const std::uint8_t>(component.entries[*data].bytes) : std::span<const std::uint8_t>();
      const RecordList list = detail::split_records(bytes);
      records += static_cast<std::int64_t>(list.records.size());
      // The list entry: as its library listed it, or made from the component record.
      if (component.list_entry) {
        contents.entries.push_back(*component.list_entry);
      } else {
        std::string description;
        std::optional<std::string> part_count;
        // The description is read through its UTF-8 twin when present; PartCount is passed on as
        // the raw text written.
        if (const auto at = detail::component_record(list)) {
          description = text_value(list.records[*at], "ComponentDescription").value_or("");
          std::string_view body = detail::record_text(list.records[*at]);
          if (body.ends_with('\0')) body.remove_suffix(1);
          if (const auto parts = detail::property_view(body, "PartCount")) part_count = std::string(*parts);
        }
        contents.entries.push_back(detail::make_list_entry(component.full_name, description, part_count, base.capital_keys));
      }
      contents.full_names.push_back(component.full_name);
      // Fonts of a component from another library: ids into the written table.
      if (component.source == detail::no_source || component.source == 0 || !data) continue;
      const auto& theirs = state.sources[component.source]->header.fonts;
      std::map<std::int64_t, std::int64_t> map;
      for (const std::int64_t id : detail::font_ids(bytes)) {
        // Non-positive ids and ids that their own table lacks are left as they are.
        if (id <= 0) continue;
        const auto font = theirs.find(static_cast<std::size_t>(id));
        if (font == theirs.end()) continue;
        std::optional<std::size_t> found;
        // A font equal (same_as) to one already in the written table reuses that id; otherwise it
        // is appended under the next id, so a font met in several components is appended once.
        for (const auto& [ours, held] : fonts) {
          if (held.same_as(font->second)) {
            found = ours;
            break;
          }
        }
        if (!found) {
          found = next_id++;
          fonts[*found] = font->second;
          contents.appended_fonts.push_back(font->second);
        }
        map[id] = static_cast<std::int64_t>(*found);
      }
      // Nothing is rewritten when every id maps to itself.
      if (std::ranges::all_of(map, [](const auto& pair) { return pair.first == pair.second; })) continue;
      auto remapped = detail::with_font_ids(bytes, [&](std::int64_t id) {
        const auto at = map.find(id);
        return at == map.end() ? id : at->second;
      });
      if (!remapped) return std::unexpected(std::move(remapped.error()));
      // Rewritten streams are kept apart, because the state is const; add_tree puts them in place
      // of the held Data bytes.
      rewritten[i] = std::move(*remapped);
    }
    contents.weight = records;
  }

  // The root's own streams.
  std::vector<std::uint8_t> file_header;
  std::vector<std::uint8_t> storage;
  std::optional<std::vector<std::uint8_t>> section_keys;
  if (unchanged) {
    const SourceLibrary& source = *state.sources.front();
    // The header as it was read, byte for byte.
    file_header = source.header.stored;
    if (source.has_storage) {
      storage = source.storage;
    } else {
      // A Storage stream holding only its header record is written when the source had none.
      storage = *detail::make_root_record(std::string_view("|HEADER=Icon storage\0", 21));
    }
    section_keys = source.section_keys;
  } else {
    auto header = detail::build_file_header(base, contents);
    if (!header) return std::unexpected(std::move(header.error()));
    file_header = std::move(*header);
    // The images the written components draw, each file once, the first one met.
    std::vector<const std::vector<std::uint8_t>*> files;
    // Views of the names in the components' images; they live as long as the const state.
    // Components are visited in order, so for a repeated lookup name the first component's file is
    // kept.
    std::set<std::string_view> file_names;
    for (const HeldComponent& component : state.components) {
      for (const auto& [name, record] : component.images) {
        if (!file_names.insert(name).second) continue;
        files.push_back(&record);
      }
    }
    std::string text = "|HEADER=Icon storage";
    // Weight is the number of image files and is left out when there are none.
    if (!files.empty()) text += "|Weight=" + std::to_string(files.size());
    text.push_back('\0');
    auto header_record = detail::make_root_record(text);
    if (!header_record) return std::unexpected(cannot_write("Storage: " + header_record.error().message));
    storage = std::move(*header_record);
    for (const auto* record : files) storage.insert(storage.end(), record->begin(), record->end());
    // SectionKeys: the full names that the storage names do not give.
    std::vector<std::pair<std::string, std::string>> keys;
    std::size_t count = 0;
    for (std::size_t i = 0; i < state.components.size(); ++i) {
      // SectionKeys pairs each full name that the storage name does not give with its storage
      // name, numbered from 0 in component order. Example: "R/1" stored as "R_1" and "C" stored as
      // "C" give KEYCOUNT=1, LIBREF0=R/1, SECTIONKEY0=R_1.
      if (full_name_as_read(state.components[i].full_name, names[i]) == names[i]) continue;
      keys.push_back({"LIBREF" + std::to_string(count), state.components[i].full_name});
      keys.push_back({"SECTIONKEY" + std::to_string(count), names[i]});
      ++count;
    }
    if (count > 0) {
      // KEYCOUNT goes first; when no name needs a key, no SectionKeys stream is written at all.
      keys.insert(keys.begin(), {"KEYCOUNT", std::to_string(count)});
      auto body = detail::property_body(keys, "SectionKeys");
      if (!body) return std::unexpected(std::move(body.error()));
      auto record = detail::make_root_record(*body);
      if (!record) return std::unexpected(cannot_write("SectionKeys: " + record.error().message));
      section_keys = std::move(*record);
    }
  }

  // The tree: the root's streams, the other root entries of the first library, the components.
  std::vector<cfb::WriteEntry> entries{{.name = "", .is_storage = true}};
  entries.push_back({.name = std::string(file_header_name), .data = file_header});
  if (section_keys) entries.push_back({.name = std::string(section_keys_name), .data = *section_keys});
  entries.push_back({.name = std::string(storage_name), .data = storage});
  const auto add_tree = [&](const std::vector<HeldEntry>& tree, std::size_t first, std::string top_name,
                            const std::vector<std::uint8_t>* data_override, std::optional<std::size_t> data_index) {
    const auto base_index = static_cast<std::uint32_t>(entries.size());
    for (std::size_t k = first; k < tree.size(); ++k) {
      const HeldEntry& entry = tree[k];
      cfb::WriteEntry written{.name = entry.name, .is_storage = entry.is_storage};
      if (first == 0) {
        written.parent = k == 0 ? 0 : base_index + entry.parent;
        if (k == 0) written.name = top_name;
      } else {
        // Example: with 4 entries written, other_root_entries [root, X (parent 0), Y (parent 1)]
        // put X at 4 under the root and Y at 5 with parent 4 + 1 − 1 = 4.
        written.parent = entry.parent == 0 ? 0 : base_index + entry.parent - 1;
      }
      // Only the entry at data_index takes the rewritten bytes; every other entry keeps its held
      // bytes.
      written.data = data_override != nullptr && data_index == k ? std::span<const std::uint8_t>(*data_override)
                                                                 : std::span<const std::uint8_t>(entry.bytes);
      entries.push_back(std::move(written));
    }
  };
  // Only the first source's other root entries (FileVersionInfo, ...) are written.
  if (!state.sources.empty()) add_tree(state.sources.front()->other_root_entries, 1, {}, nullptr, std::nullopt);
  // The components' storages in name order: the file does not depend on the list's order,
  // which the header holds.
  std::vector<std::size_t> by_name(state.components.size());
  for (std::size_t i = 0; i < by_name.size(); ++i) by_name[i] = i;
  // The storages are written in compound-file name order.
  std::ranges::sort(by_name, [&](std::size_t a, std::size_t b) { return cfb::compare_names(names[a], names[b]) < 0; });
  for (const std::size_t i : by_name) {
    const auto found = rewritten.find(i);
    add_tree(state.components[i].entries, 0, names[i], found == rewritten.end() ? nullptr : &found->second,
             state.components[i].data_entry());
  }
  // most_library_bytes caps the size of the file that is made.
  auto bytes = cfb::compound_file_bytes(entries, most_library_bytes);
  if (!bytes) return std::unexpected(cannot_write("library cannot be written: " + bytes.error().message));
  // What we write, our own reader must take.
  const auto check = detail::open_library(*bytes);
  if (!check) return std::unexpected(cannot_write("the written library does not read back: " + check.error().message));
  return std::move(*bytes);
}

}  // namespace

ByteSink::~ByteSink() = default;
// Sinks that do not override failed() are taken never to fail, and deliver writes everything to
// them.
bool ByteSink::failed() const noexcept { return false; }

LibraryWriter::LibraryWriter() : state_(std::make_unique<State>()) {}
LibraryWriter::LibraryWriter(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
LibraryWriter::LibraryWriter(LibraryWriter&&) noexcept = default;
LibraryWriter& LibraryWriter::operator=(LibraryWriter&&) noexcept = default;
LibraryWriter::~LibraryWriter() = default;

// Every component is copied with its list entry, images and the source's root entries, so an
// unchanged writer writes the library back as it was read.
std::expected<LibraryWriter, Error> LibraryWriter::from_library(const Library& library) {
  return common::out_of_memory_as_error([&]() -> std::expected<LibraryWriter, Error> {
    LibraryWriter writer;
    const auto& components = library.components();
    for (std::size_t i = 0; i < components.size(); ++i) {
      // By position: two storages may share a full name.
      auto added = add_copy(*writer.state_, library, components[i].storage_name);
      if (!added) return std::unexpected(std::move(added.error()));
    }
    // A library without components is still registered as a source, so its header and other root
    // entries are written.
    if (components.empty()) {
      auto source = source_of(*writer.state_, library);
      if (!source) return std::unexpected(std::move(source.error()));
    }
    return writer;
  });
}

// Sources are immutable and shared; the new writer has no components and fresh, empty taken sets,
// one per source.
LibraryWriter LibraryWriter::empty_sharing_sources() const {
  LibraryWriter writer;
  writer.state_->sources = state_->sources;
  writer.state_->taken_list_entries.resize(state_->sources.size());
  return writer;
}

// Returns a copy of the cached names, building the listing if needed.
std::vector<ComponentName> LibraryWriter::components() const { return listed(*state_).names; }

std::expected<void, Error> LibraryWriter::add_component(const Library& source, ComponentChoice component) {
  return common::out_of_memory_as_error([&]() -> std::expected<void, Error> {
    return add_copy(*state_, source, component);
  });
}

std::expected<void, Error> LibraryWriter::add_component(NewComponent component) {
  return common::out_of_memory_as_error([&]() -> std::expected<void, Error> {
    if (auto checked = check_full_name(component.full_name); !checked) return checked;
    auto data = detail::data_stream_of(component);
    if (!data) return std::unexpected(std::move(data.error()));
    // A new component has no source, kept storage name or list entry, so it is named from its full
    // name and its list entry is made at write time.
    HeldComponent held{.full_name = std::move(component.full_name)};
    // Entry 0, the storage, is named when written; the Data stream is entry 1 under it.
    held.entries.push_back({"", true, 0, {}});
    held.entries.push_back({"Data", false, 0, std::move(*data)});
    state_->components.push_back(std::move(held));
    state_->listing.reset();
    return {};
  });
}

std::expected<void, Error> LibraryWriter::remove_component(ComponentChoice component) {
  const auto index = choose(*state_, component);
  if (!index) return std::unexpected(index.error());
  // The component's taken list entry is not handed out again.
  state_->components.erase(state_->components.begin() + static_cast<std::ptrdiff_t>(*index));
  state_->listing.reset();
  return {};
}

std::expected<void, Error> LibraryWriter::rename_component(ComponentChoice component, std::string_view full_name) {
  return common::out_of_memory_as_error([&]() -> std::expected<void, Error> {
    if (auto checked = check_full_name(full_name); !checked) return checked;
    const auto index = choose(*state_, component);
    if (!index) return std::unexpected(index.error());
    auto edit = begin_edit(*state_, *index);
    if (!edit) return std::unexpected(edit.error());
    // The component record's pieces, which are changed and framed again below.
    PropertyPieces pieces(detail::record_text(edit->list.records[edit->component_record]));
    const std::string old = edit->component->full_name;
    // DesignItemId follows the new name only when it held the old full name; a different
    // DesignItemId is kept.
    if (const auto item = pieces.find("DesignItemId"); item && text_value(edit->list.records[edit->component_record], "DesignItemId") == old) {
      if (auto set = pieces.set_text("DesignItemId", full_name, "LibReference"); !set) return set;
    }
    if (auto set = pieces.set_text("LibReference", full_name, "RECORD"); !set) return set;
    if (auto put = put_pieces(*edit, edit->component_record, pieces); !put) return put;
    finish_edit(*edit);
    edit->component->full_name = std::string(full_name);
    // After a rename the storage name is made from the new full name, the list entry is made
    // afresh, and renamed_or_described stops the library from being written back unchanged.
    edit->component->kept_storage_name.clear();
    edit->component->list_entry.reset();
    edit->component->renamed_or_described = true;
    state_->listing.reset();
    return {};
  });
}

std::expected<void, Error> LibraryWriter::move_component(ComponentChoice component, std::size_t position) {
  const auto index = choose(*state_, component);
  if (!index) return std::unexpected(index.error());
  auto& list = state_->components;
  HeldComponent moved = std::move(list[*index]);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(*index));
  // Clamped to the end of the list after the removal. Example: with three components, moving index
  // 0 to 10 puts it at index 2.
  position = std::min(position, list.size());
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), std::move(moved));
  state_->listing.reset();
  return {};
}

std::expected<void, Error> LibraryWriter::set_description(ComponentChoice component, std::string_view description) {
  return common::out_of_memory_as_error([&]() -> std::expected<void, Error> {
    const auto index = choose(*state_, component);
    if (!index) return std::unexpected(index.error());
    auto edit = begin_edit(*state_, *index);
    if (!edit) return std::unexpected(edit.error());
    auto& record = edit->list.records[edit->component_record];
    PropertyPieces pieces(detail::record_text(record));
    // An equal description changes nothing, and an empty one adds no key to a record that has
    // none.
    if (text_value(record, "ComponentDescription").value_or("") == description) return {};
    if (description.empty() && !pieces.find("ComponentDescription")) return {};
    if (auto set = pieces.set_text("ComponentDescription", description, "LibReference"); !set) return set;
    if (auto put = put_pieces(*edit, edit->component_record, pieces); !put) return put;
    finish_edit(*edit);
    // The list entry is dropped so that the written header lists the new description.
    edit->component->list_entry.reset();
    edit->component->renamed_or_described = true;
    return {};
  });
}

std::expected<void, Error> LibraryWriter::set_parameter(ComponentChoice component, const Parameter& parameter) {
  return common::out_of_memory_as_error([&]() -> std::expected<void, Error> {
    // The name will be stored as a property value, so it is checked like a full name.
    if (parameter.name.empty() || parameter.name.find_first_of(std::string_view("|\0", 2)) != std::string::npos) {
      return std::unexpected(cannot_write("a parameter's name cannot be empty or hold \"|\" or NUL"));
    }
    const auto index = choose(*state_, component);
    if (!index) return std::unexpected(index.error());
    auto edit = begin_edit(*state_, *index);
    if (!edit) return std::unexpected(edit.error());
    auto& records = edit->list.records;
    std::optional<std::size_t> last_parameter;
    std::optional<std::size_t> designator;
    // The first component parameter whose name matches (ASCII case ignored) has its Text replaced;
    // IsHidden changes only when parameter.shown is set.
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (is_component_parameter(records[i])) {
        last_parameter = i;
        if (!same_parameter_name(records[i], parameter.name)) continue;
        PropertyPieces pieces(detail::record_text(records[i]));
        if (auto set = pieces.set_text("Text", parameter.value, "IsHidden"); !set) return set;
        if (parameter.shown) set_hidden(pieces, !*parameter.shown);
        if (auto put = put_pieces(*edit, i, pieces); !put) return put;
        finish_edit(*edit);
        return {};
      }
      // The first designator record is remembered as a place to insert when the component has no
      // parameter.
      if (detail::record_number(records[i]) == designator_record_number && !designator) designator = i;
    }
    // A new parameter record, in the form real libraries write, after the last parameter.
    const PropertyPieces model(detail::record_text(records[edit->component_record]));
    std::vector<std::pair<std::string, std::string>> keys = {
        {key_as(model, "RECORD"), "41"},        {key_as(model, "IndexInSheet"), "-1"},
        {key_as(model, "OwnerPartId"), "-1"},   {key_as(model, "Location.X"), "0"},
        {key_as(model, "Location.Y"), "0"},     {key_as(model, "Color"), "8388608"},
        {key_as(model, "FontID"), "1"}};
    // A new parameter is hidden unless `shown` is true.
    if (!parameter.shown.value_or(false)) keys.push_back({key_as(model, "IsHidden"), "T"});
    keys.push_back({key_as(model, "Text"), parameter.value});
    keys.push_back({key_as(model, "Name"), parameter.name});
    auto body = detail::property_body(keys, "component " + shown(edit->component->full_name));
    if (!body) return std::unexpected(std::move(body.error()));
    auto record = detail::make_record(*body, 0, 0);
    if (!record) return std::unexpected(cannot_write(record.error().message));
    // After the last component parameter, else after the first designator, else after the
    // component record. Example: component record 0, designator at 3 and no parameter insert at 4.
    const std::size_t position = last_parameter.value_or(designator.value_or(edit->component_record)) + 1;
    if (auto inserted = insert_record(*edit, position, std::move(*record)); !inserted) return inserted;
    finish_edit(*edit);
    return {};
  });
}

std::expected<void, Error> LibraryWriter::show_parameter(ComponentChoice component, std::string_view name,
                                                         bool visible) {
  return common::out_of_memory_as_error([&]() -> std::expected<void, Error> {
    const auto index = choose(*state_, component);
    if (!index) return std::unexpected(index.error());
    auto edit = begin_edit(*state_, *index);
    if (!edit) return std::unexpected(edit.error());
    bool found = false;
    for (std::size_t i = 0; i < edit->list.records.size(); ++i) {
      // Every component parameter with the name is changed, not only the first.
      if (!is_component_parameter(edit->list.records[i]) || !same_parameter_name(edit->list.records[i], name)) continue;
      found = true;
      PropertyPieces pieces(detail::record_text(edit->list.records[i]));
      const auto hidden = pieces.find("IsHidden");
      // A missing IsHidden counts as visible; a record already in the wanted state is left byte
      // for byte.
      if ((hidden && detail::boolean_value(pieces.value(*hidden))) == !visible) continue;  // bytes kept
      set_hidden(pieces, !visible);
      if (auto put = put_pieces(*edit, i, pieces); !put) return put;
    }
    if (!found) {
      return std::unexpected(no_such_parameter(name, edit->component->full_name));
    }
    finish_edit(*edit);
    return {};
  });
}

std::expected<void, Error> LibraryWriter::remove_parameter(ComponentChoice component, std::string_view name) {
  return common::out_of_memory_as_error([&]() -> std::expected<void, Error> {
    const auto index = choose(*state_, component);
    if (!index) return std::unexpected(index.error());
    auto edit = begin_edit(*state_, *index);
    if (!edit) return std::unexpected(edit.error());
    bool removed = false;
    // Walks backwards, so erasing a record does not shift the indices still to be visited; every
    // parameter with the name is removed.
    for (std::size_t i = edit->list.records.size(); i-- > 0;) {
      if (!is_component_parameter(edit->list.records[i]) || !same_parameter_name(edit->list.records[i], name)) continue;
      if (auto erased = erase_record(*edit, i); !erased) return erased;
      removed = true;
    }
    if (!removed) {
      return std::unexpected(no_such_parameter(name, edit->component->full_name));
    }
    finish_edit(*edit);
    return {};
  });
}

std::expected<void, Error> LibraryWriter::set_footprint(ComponentChoice component, std::string_view footprint) {
  return common::out_of_memory_as_error([&]() -> std::expected<void, Error> {
    if (footprint.empty()) return std::unexpected(cannot_write("a footprint's name cannot be empty"));
    const auto index = choose(*state_, component);
    if (!index) return std::unexpected(index.error());
    auto edit = begin_edit(*state_, *index);
    if (!edit) return std::unexpected(edit.error());
    auto& records = edit->list.records;
    std::optional<std::size_t> current;
    std::optional<std::size_t> list_record;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const std::int64_t number = detail::record_number(records[i]);
      if (number == implementation_list_record_number && !list_record) list_record = i;
      if (number != implementation_record_number) continue;
      // Only PCBLIB implementations are considered, with the model type matched ignoring ASCII
      // case.
      if (!detail::equals_ignoring_ascii_case(text_value(records[i], "ModelType").value_or(""), "PCBLIB")) continue;
      // The first PCBLIB implementation is taken, then replaced by the first one with IsCurrent=T
      // if the one held is not current.
      if (!current || text_value(records[i], "IsCurrent") == "T") {
        if (!current || text_value(records[*current], "IsCurrent") != "T") current = i;
      }
    }
    if (current) {
      PropertyPieces pieces(detail::record_text(records[*current]));
      const std::string old = text_value(records[*current], "ModelName").value_or("");
      if (auto set = pieces.set_text("ModelName", footprint, "UseComponentLibrary"); !set) return set;
      // The datafile entity follows the new name only when it held the old model name.
      if (text_value(records[*current], "ModelDatafileEntity0") == old) {
        if (auto set = pieces.set_text("ModelDatafileEntity0", footprint, "DatafileCount"); !set) return set;
      }
      if (auto put = put_pieces(*edit, *current, pieces); !put) return put;
      finish_edit(*edit);
      return {};
    }
    // The implementation list, a footprint model owned by it, and the model's two empty lists
    // (pin map and parameters), appended: no record moves.
    const PropertyPieces model(detail::record_text(records[edit->component_record]));
    const std::string what = "component " + shown(edit->component->full_name);
    const auto append = [&](const std::vector<std::pair<std::string, std::string>>& keys) -> std::expected<std::size_t, Error> {
      auto body = detail::property_body(keys, what);
      if (!body) return std::unexpected(std::move(body.error()));
      auto record = detail::make_record(*body, 0, 0);
      if (!record) return std::unexpected(cannot_write(record.error().message));
      records.push_back(std::move(*record));
      edit->component->records_added_or_removed = true;
      return records.size() - 1;
    };
    // The first implementation list found is reused; only when there is none is one appended, at
    // the end.
    if (!list_record) {
      auto added = append({{key_as(model, "RECORD"), "44"}});
      if (!added) return std::unexpected(added.error());
      list_record = *added;
    }
    auto implementation = append({{key_as(model, "RECORD"), "45"},
                                  {key_as(model, "OwnerIndex"), std::to_string(*list_record)},
                                  {key_as(model, "Description"), ""},
                                  {key_as(model, "UseComponentLibrary"), "T"},
                                  {key_as(model, "ModelName"), std::string(footprint)},
                                  {key_as(model, "ModelType"), "PCBLIB"},
                                  {key_as(model, "DatafileCount"), "1"},
                                  {key_as(model, "ModelDatafileEntity0"), std::string(footprint)},
                                  {key_as(model, "ModelDatafileKind0"), "PCBLib"},
                                  {key_as(model, "IsCurrent"), "T"}});
    if (!implementation) return std::unexpected(implementation.error());
    // RECORD 46 and 48, both owned by the new implementation record's index.
    for (const char* number : {"46", "48"}) {
      auto added = append({{key_as(model, "RECORD"), number}, {key_as(model, "OwnerIndex"), std::to_string(*implementation)}});
      if (!added) return std::unexpected(added.error());
    }
    finish_edit(*edit);
    return {};
  });
}

std::expected<void, Error> LibraryWriter::write(ByteSink& sink) const {
  auto bytes = write_bytes();
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // The whole library is built and checked before any byte reaches the sink.
  return deliver(*bytes, sink);
}

std::expected<std::vector<std::uint8_t>, Error> LibraryWriter::write_bytes() const {
  return common::out_of_memory_as_error([&]() { return write_library(*state_); });
}

std::expected<void, Error> LibraryWriter::write_path(std::string_view path) const {
  auto bytes = write_bytes();
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  const std::string target(path);
  const auto failure = [&](int error_number) {
    return std::unexpected(Error{ErrorCode::write_failed,
                                 message("write {}: {}", shown(target), common::os_error_text(error_number))});
  };
  // A path holding NUL cannot be passed to the system calls.
  if (target.find('\0') != std::string::npos) return failure(EINVAL);
  const std::size_t slash = target.rfind('/');
  // The temporary file goes in the target's own folder, so the rename stays within one file
  // system.
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
#if defined(__wasi__)
  // Platform seam: the WebAssembly build has no files to write (bytes in, bytes out).
  (void)leaf;
  return failure(ENOSYS);
#else
  // A hidden name next to the target; mkstemp replaces the six Xs and opens the file.
  std::string temporary = (slash == std::string::npos ? std::string() : folder) + "." + leaf + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return failure(errno);
  const auto fail_after = [&](int error_number) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return failure(error_number);
  };
  ::fchmod(fd, 0644);
  for (std::size_t at = 0; at < bytes->size();) {
    // At most 1 MiB per call; a short write continues from where it stopped, and an interrupted
    // call (EINTR) is tried again.
    const ssize_t written = ::write(fd, bytes->data() + at, std::min<std::size_t>(bytes->size() - at, 1 << 20));
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail_after(errno);
    }
    at += static_cast<std::size_t>(written);
  }
  // The bytes reach the disk before the rename, so the target never names a file whose contents
  // are still only in memory.
  if (::fsync(fd) != 0) return fail_after(errno);
  // The descriptor is not closed a second time after a failed close; only the temporary file is
  // removed.
  if (::close(fd) != 0) {
    const int error_number = errno;
    ::unlink(temporary.c_str());
    return failure(error_number);
  }
  // POSIX rename replaces the target in one step, so readers see either the old file or the new
  // one; on failure the temporary file is removed.
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error_number = errno;
    ::unlink(temporary.c_str());
    return failure(error_number);
  }
  return {};
#endif
}

}  // namespace altium_schlib
