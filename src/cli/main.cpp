// tarvel-altium-schlib-svg: prints the SVG preview of the first symbol of a .SchLib file.
// A thin driver with one error sink; it writes with write(2) and no iostreams, since process
// start-up is most of a run.
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <expected>
#include <csignal>
#include <new>
#include <string>
#include <string_view>

#include "altium_schlib/altium_schlib.hpp"
#include "altium_schlib/canvas.hpp"
#include "altium_schlib/library.hpp"
#include "altium_schlib/symbol.hpp"
#include "common/error_sink.hpp"
#include "common/write_all.hpp"

namespace {

int report(std::string_view message) { return common::report_error(message, 1); }

// Every pin of the Data stream becomes a symbol's pin many times its 5 bytes, so a large
// hostile stream can exhaust memory. That is reported at once, without unwinding, and the
// report itself allocates nothing.
[[noreturn]] void report_out_of_memory() {
  common::report_out_of_memory();
  ::_exit(1);
}

// Standard output for the SVG. Up to `held_bytes` of it are held and written at the end, so that
// a failure while drawing leaves standard output empty; a larger drawing (a symbol of tens of
// thousands of pins) is written as it is made, so that memory stays in proportion to the file.
class Output final : public altium_schlib::TextSink {
 public:
  static constexpr std::size_t held_bytes = std::size_t{4} << 20;

  void write(std::string_view piece) override {
    if (error_ != 0) return;
    if (!streaming_ && held_.size() + piece.size() <= held_bytes) {
      held_.append(piece);
      return;
    }
    streaming_ = true;
    if (!held_.empty()) {
      error_ = common::write_all(STDOUT_FILENO, held_);
      std::string().swap(held_);
      if (error_ != 0) return;
    }
    error_ = common::write_all(STDOUT_FILENO, piece);
  }
  [[nodiscard]] bool failed() const noexcept override { return error_ != 0; }

  /// Writes what is held; 0 or the errno of the first failed write.
  int finish() {
    if (error_ == 0 && !held_.empty()) error_ = common::write_all(STDOUT_FILENO, held_);
    return error_;
  }

 private:
  std::string held_;
  bool streaming_ = false;
  int error_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe on standard output must be a write error we can report, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  std::set_new_handler(report_out_of_memory);

  if (argc < 2) return report("usage: tarvel-altium-schlib-svg <file.SchLib>");

  // The file's bytes are let go once the symbol is read.
  const auto symbol = [&]() -> std::expected<altium_schlib::Symbol, altium_schlib::Error> {
    const auto library = altium_schlib::Library::open_path(argv[1]);
    if (!library) return std::unexpected(library.error());
    return library->symbol(altium_schlib::first_component);
  }();
  if (!symbol) return report(symbol.error().message);

  Output output;
  altium_schlib::render_symbol_svg(*symbol, output);
  if (const int error = output.finish(); error != 0) {
    return report(common::write_stdout_message(error));
  }
  return 0;
}
