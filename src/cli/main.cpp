// tarvel-altium-schlib-svg: prints the SVG preview of the first symbol of a .SchLib file.
// A thin driver with one error sink; it writes with write(2) and no iostreams, since process
// start-up is most of a run.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <new>
#include <string>
#include <string_view>

#include "altium_schlib/altium_schlib.hpp"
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

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe on standard output must be a write error we can report, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  std::set_new_handler(report_out_of_memory);

  if (argc < 2) return report("usage: tarvel-altium-schlib-svg <file.SchLib>");

  const auto library = altium_schlib::Library::open_path(argv[1]);
  if (!library) return report(library.error().message);
  const auto symbol = library->symbol(altium_schlib::first_component);
  if (!symbol) return report(symbol.error().message);

  const std::string svg = altium_schlib::render_symbol_svg(*symbol);
  if (const int error = common::write_all(STDOUT_FILENO, svg); error != 0) {
    return report(common::write_stdout_message(error));
  }
  return 0;
}
