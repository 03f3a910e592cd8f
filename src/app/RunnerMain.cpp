// quillfen-run: runs conditions of the settings file with the window's engine, for scheduled
// backups and for machines without a display. Its parts are the runner library; this is the
// process around them.

#include "app/RunnerApp.h"
#include "app/RunnerOutput.h"
#include "app/RunnerRecord.h"
#include "platform/ProcessMemory.h"
#include "platform/Translation.h"
#include "platform/UiLanguage.h"
#include "run/RunTexts.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <libintl.h>
#include <new>
#include <string>
#include <vector>

namespace {

// Dates of --list in the user's regional form and the system's error texts in the user's
// language. The whole locale, not LC_MESSAGES alone: with the character type left at "C" the C
// library turns every Japanese reason into question marks.
void TakeLocaleFromEnvironment() {
    if (std::setlocale(LC_ALL, "") == nullptr) {
        // One variable names a locale this machine lacks (an ssh session's LC_CTYPE, say):
        // take what the others name.
        for (const int category : {LC_CTYPE, LC_MESSAGES, LC_TIME}) {
            std::setlocale(category, "");
        }
    }
    // Numbers keep their point: "12.5MiB" on the progress line whatever the region.
    std::setlocale(LC_NUMERIC, "C");
    // Every text this program writes is UTF-8, so the reasons are too, whatever the locale's
    // character set.
    bind_textdomain_codeset("libc", "UTF-8");
    // The program's own texts: the user's language where it has a catalogue.
    LoadUiLanguage();
}

// Memory that runs out where nothing catches it, on any thread, ends the run with the message
// and exit code 1 instead of an abort; the kernel releases the lock.
[[noreturn]] void EndOnNoMemory() {
    if (const std::exception_ptr pending = std::current_exception()) {
        try {
            std::rethrow_exception(pending);
        } catch (const std::bad_alloc&) {
            // Nothing here may allocate.
            std::fprintf(stderr, "quillfen-run: %s\n", Tr(kNoMemory));
            std::_Exit(EXIT_ERRORS);
        } catch (...) {
        }
    }
    std::abort();
}

} // namespace

int main(int argc, char** argv) {
    std::set_terminate(EndOnNoMemory);
    KeepLargeBlocksApart();
    TakeLocaleFromEnvironment();
    const int nExit = RunFromCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    return RunRecord().End(nExit);
}
