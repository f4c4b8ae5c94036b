// Fuzz target for the compound-file reader alone: open the image as the library loader presents
// it, list the root storage's children, then open and read the Data stream of every listed
// storage and every listed stream itself. Then all of that once more on the bytes as they are,
// the way a file of 1 MiB or more is read, so that the image ends inside the structures too.
// Aborts when a result breaks the reader's contract.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "cfb/compound_file.hpp"

namespace {

[[noreturn]] void violated(const char* what) {
  std::fprintf(stderr, "fuzz_cfb: invariant violated: %s\n", what);
  std::abort();
}

void open_and_read(const cfb::CompoundFile& compound, const std::string& path) {
  const auto stream = compound.open_stream(path);
  if (!stream) {
    if (stream.error().message.empty()) violated("open_stream failed with an empty message");
    return;
  }
  const auto bytes = compound.read_stream(*stream);
  if (!bytes) {
    if (bytes.error().message.empty()) violated("read_stream failed with an empty message");
    return;
  }
  if (bytes->size() != stream->size) violated("read_stream delivered other than the stream's size");
}

void open_and_walk(cfb::ImageView image) {
  const auto compound = cfb::CompoundFile::open(image);
  if (!compound) {
    if (compound.error().message.empty()) violated("open failed with an empty message");
    return;
  }
  for (const auto& child : compound->root_children()) {
    // The tree check admits no other kind below the root.
    if (child.type == cfb::ObjectType::storage) {
      open_and_read(*compound, "/" + child.name + "/Data");
    } else if (child.type == cfb::ObjectType::stream) {
      open_and_read(*compound, "/" + child.name);
    } else {
      violated("a listed child that is neither storage nor stream");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  open_and_walk(cfb::working_image(bytes));
  if (size < cfb::working_image_size) open_and_walk(cfb::ImageView(bytes));
  return 0;
}
