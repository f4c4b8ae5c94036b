// Preloaded into the companion by tests: renameat() waits, before it renames, until the file
// named by HOLD_RENAME_UNTIL exists. A temporary output file is then complete and still under
// its temporary name for as long as a test needs, to swap the output directory or to send a
// signal at that moment.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

extern "C" int renameat(int old_directory, const char* old_name, int new_directory,
                        const char* new_name) {
  using Rename = int (*)(int, const char*, int, const char*);
  static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "renameat"));
  if (const char* release = std::getenv("HOLD_RENAME_UNTIL"); release != nullptr) {
    const timespec pause{0, 10'000'000};
    while (::access(release, F_OK) != 0) ::nanosleep(&pause, nullptr);
  }
  return real(old_directory, old_name, new_directory, new_name);
}
