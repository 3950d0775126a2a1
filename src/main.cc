// marlix: renders web/src/api/dict.ts from the x-yav-dict node of
// api/openapi.yaml, or checks that the committed module is up to date.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "compose/value.h"
#include "files/atomic_write.h"
#include "files/exit_guard.h"
#include "files/module_place.h"
#include "files/wasi_face.h"
#include "module/check.h"
#include "module/dict_source.h"
#include "module/module_render.h"
#include "read/document.h"
#include "run/flags.h"
#include "run/repo_root.h"
#include "run/report.h"

namespace {

// With descriptor 0, 1 or 2 closed at start, the next file opened would take
// it, and a success line could land inside dict.ts. Park /dev/null there.
void reserveStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      int n = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (n > 2)
        close(n);
    }
  }
}

// The version, for `strings marlix | grep '^marlix '`: there is no option
// that prints it, and the binary keeps it where a look at the file finds it.
[[gnu::used]] constexpr char kVersionLine[] = "marlix " MARLIX_VERSION;

}  // namespace

int main(int argc, char** argv) {
  using namespace marlix;
  reserveStandardDescriptors();
  // A reader that went away must not turn a finished run into a signal:
  // output lines are best effort, the exit status is what callers test.
  signal(SIGPIPE, SIG_IGN);
  installExitGuards();
#if defined(__wasi__)
  enterLauncherDirectory();
#endif

  auto cwd = currentDir();
  if (!cwd)
    fatal(cwd.error());
  auto root = repoRoot(*cwd);
  if (!root)
    fatal(root.error());

  const std::string docPath = joinPath({*root, "api", "openapi.yaml"});
  constexpr std::string_view kModuleBelowRoot = "web/src/api/dict.ts";
  const std::string modulePath = joinPath({*root, kModuleBelowRoot});

  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  FlagResult flags = parseFlags(args);
  std::string_view program = argc > 0 ? argv[0] : "marlix";
  if (flags.action == FlagResult::Action::Help) {
    writeLine(2, usageText(program));
    return 0;
  }
  if (flags.action == FlagResult::Action::Usage) {
    writeLine(2, flags.message + "\n" + usageText(program));
    return 2;
  }
  // Ignored arguments change nothing in the run; this line only keeps a
  // mistyped "check" from passing unseen for a check.
  if (!flags.ignored.empty())
    writeLine(2, "marlix: " + ignoredNote(flags.ignored) + "\n");

  // The document is read in pieces as it is parsed; only the dictionary
  // and anchored nodes stay in memory.
  Arena arena;
  auto doc = decodeFile(docPath, kDictKey, arena);
  if (!doc)
    fatal(doc.error());
  auto dict = takeDictionary(*doc);
  if (!dict)
    fatal(dict.error());

  if (flags.check) {
    // The module is compared piece by piece as it is rendered, never held
    // whole.
    auto checked = checkModule(modulePath, *dict);
    if (!checked)
      fatal(checked.error());
    writeLine(1, "check ok: " + modulePath + "\n");
    return 0;
  }

  const auto module = renderModule(*dict);
  if (!module)
    fatal(module.error());
  // One walk from the root the paths were joined from (the root as found,
  // cleaned) to the directory that holds the module, which the write then
  // uses alone: a committed link must not pick a file outside the
  // repository (or in .git) to overwrite, not even one swapped in while the
  // run goes on.
  auto place = openModulePlace(joinPath({*root}), kModuleBelowRoot, modulePath);
  if (!place)
    fatal(place.error());
  auto written = writeFileAtomic(*place, modulePath, *module);
  if (!written)
    fatal(written.error());
  writeLine(1, "generated: " + modulePath + " " + std::to_string(dict->size()) +
                   " codes\n");
  return 0;
}
