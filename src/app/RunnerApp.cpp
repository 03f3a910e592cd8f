#include "app/RunnerApp.h"
#include "platform/Translation.h"

#include "app/RunnerJson.h"
#include "app/RunnerOptionTable.h"
#include "app/RunnerOptions.h"
#include "app/RunnerOutput.h"
#include "app/RunnerRecord.h"
#include "app/RunnerRun.h"
#include "app/RunnerSignals.h"
#include "app/RunnerTexts.h"
#include "engine/Versions.h"
#include "model/Settings.h"
#include "platform/DateTimeText.h"
#include "platform/FileSystem.h"
#include "platform/InstanceLock.h"
#include "platform/Paths.h"
#include "platform/PrintableText.h"
#include "run/RunTexts.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace {

// A run that cannot start: the message on standard error, and with --json an "error" event.
int Fail(CJsonReporter* pJson, int nExit, const char* reason, const std::string& text) {
    PrintRunnerError(text);
    if (pJson != nullptr) {
        pJson->Error(nExit, reason, text);
    }
    return nExit;
}

// The settings file's errors are a headline and, after the first line break, the reason: two
// lines on the terminal, one text in JSON.
int FailSettings(CJsonReporter* pJson, const std::string& error) {
    const auto newline = error.find('\n');
    PrintRunnerError(error.substr(0, newline));
    if (newline != std::string::npos) {
        PrintRunnerError(error.substr(newline + 1));
    }
    if (pJson != nullptr) {
        pJson->Error(EXIT_USAGE, "settings", error);
    }
    return EXIT_USAGE;
}

std::string HolderText(const CInstanceLock& lock) {
    switch (lock.GetHolder()) {
    case CInstanceLock::Kind::Window:
        return WindowHolderText(lock.GetHolderPid());
    case CInstanceLock::Kind::Runner:
        return RunnerHolderText(lock.GetHolderPid());
    default:
        return Tr(kUnknownHolder);
    }
}

const char* HolderName(const CInstanceLock& lock) {
    switch (lock.GetHolder()) {
    case CInstanceLock::Kind::Window:
        return "window";
    case CInstanceLock::Kind::Runner:
        return "runner";
    default:
        return "unknown";
    }
}

// Takes the settings file's lock, waiting up to --wait seconds while another holds it.
// Returns EXIT_DONE when held, otherwise the exit code.
int LockSettings(CInstanceLock& lock, const RunnerOptions& options, CJsonReporter* pJson) {
    if (lock.Acquire(CInstanceLock::Kind::Runner)) {
        return EXIT_DONE;
    }
    if (lock.GetHolder() == CInstanceLock::Kind::None) {
        return Fail(pJson, EXIT_USAGE, "lock", LockNotOpenedText(lock.GetError()));
    }
    if (options.nWait > 0) {
        if (!options.bQuiet && !options.bJson) {
            std::fprintf(stderr, "quillfen-run: %s\n",
                         WaitingForHolderText(HolderText(lock), options.nWait).c_str());
        }
        if (pJson != nullptr) {
            pJson->Waiting(HolderName(lock), static_cast<long>(lock.GetHolderPid()), options.nWait);
        }
        if (lock.AcquireWithin(CInstanceLock::Kind::Runner, std::chrono::seconds(options.nWait),
                               &AbortSignalled())) {
            return EXIT_DONE;
        }
        if (AbortSignalled().load()) {
            return Fail(pJson, EXIT_ABORTED, "aborted", Tr(kAbortedWhileWaiting));
        }
        if (lock.GetHolder() == CInstanceLock::Kind::None) {
            return Fail(pJson, EXIT_USAGE, "lock", LockNotOpenedText(lock.GetError()));
        }
    }
    return Fail(pJson, EXIT_IN_USE, "in_use", InUseByHolderText(HolderText(lock)));
}

int ListConditions(const CSettings& settings) {
    const CStrftimeLocaleFormat format;
    int index = 0;
    for (const BackupCondition* condition : settings.listCondition) {
        const std::string strDateTime =
            condition->tmLast != 0 ? FormatDateTime(condition->tmLast, format) : std::string();
        std::printf("%s\n",
                    FormatListLine(index, *condition, settings.listGroup, strDateTime).c_str());
        ++index;
    }
    return std::fflush(stdout) == 0 ? EXIT_DONE : EXIT_ERRORS;
}

// --list-versions: for each condition, one line per run that holds its versions: the name,
// the run's local time (as --as-of takes it), the versions it holds and the paths it added.
int ListVersions(const CSettings& settings, const std::vector<const BackupCondition*>& selected) {
    int nExit = EXIT_DONE;
    for (const BackupCondition* condition : selected) {
        const std::string path =
            VersionsPathFor(condition->strTo, settings.strVersionsFolder, condition->strName);
        std::vector<VersionRun> runs;
        if (FsResult listed = ListVersionRuns(GetPosixFileSystem(), path, runs); !listed) {
            std::fprintf(stderr, "quillfen-run: %s\n", EscapeForPrint(listed.Message()).c_str());
            nExit = EXIT_ERRORS;
        }
        for (const VersionRun& run : runs) {
            const std::string when = VersionRunTimeText(run);
            std::printf("%s\t%s\t%d\t%d\n", EscapeForPrint(condition->strName).c_str(),
                        when.c_str(), run.nFiles, run.nAdded);
        }
    }
    return std::fflush(stdout) == 0 ? nExit : EXIT_ERRORS;
}

// The settings file to use, checked before anything waits on it: a FIFO or a device would
// block whoever reads it, and we must not wait on it under the lock. Returns EXIT_DONE with
// the path, otherwise the exit code.
int FindSettings(const RunnerOptions& options, CJsonReporter* pJson, std::string& strPath) {
    strPath = options.strSettings.empty() ? GetSettingsPath() : options.strSettings;
    RunRecord().SetSettingsPath(strPath);
    if (!options.strSettings.empty()) {
        struct stat info = {};
        if (::stat(strPath.c_str(), &info) != 0) {
            return Fail(pJson, EXIT_USAGE, "settings", SettingsNotFoundText(strPath));
        }
    }
    if (const SettingsResult checked = CheckSettingsFile(strPath); !checked) {
        return FailSettings(pJson, SettingsProblemText(checked));
    }
    return EXIT_DONE;
}

// From the settings file to the exit code: the lock comes first, so that the window cannot
// write the file between our load and save. It lies beside the settings file, so whoever uses
// that file meets it. Only a run locks, and so makes the settings folder; listing creates
// nothing.
int RunWithSettings(const RunnerOptions& options, CJsonReporter* pJson) {
    std::string strSettingsPath;
    if (const int nExit = FindSettings(options, pJson, strSettingsPath); nExit != EXIT_DONE) {
        return nExit;
    }
    InstallAbortHandlers();
    if (!options.bList) {
        CreateParentFolders(strSettingsPath);
    }
    CInstanceLock lock = CInstanceLock::ForSettings(strSettingsPath);
    if (!options.bList) {
        if (const int nExit = LockSettings(lock, options, pJson); nExit != EXIT_DONE) {
            return nExit;
        }
    }

    CSettings settings;
    if (const SettingsResult loaded = LoadSettings(strSettingsPath, settings, 0, 0); !loaded) {
        return FailSettings(pJson, SettingsProblemText(loaded));
    }
    std::string error;
    if (options.bList) {
        return ListConditions(settings);
    }
    std::vector<const BackupCondition*> selected;
    if (!SelectConditions(settings.listCondition, settings.listGroup, options, selected, error)) {
        return Fail(pJson, EXIT_USAGE, "selection", error);
    }
    if (options.bListVersions) {
        return ListVersions(settings, selected);
    }
    return RunConditions(options, strSettingsPath, settings, selected, pJson);
}

} // namespace

int RunFromCommandLine(const std::vector<std::string>& args) {
    RunnerOptions options;
    std::string error;
    if (!ParseRunnerOptions(args, options, error)) {
        PrintRunnerError(error);
        std::fputs(RunnerUsage().c_str(), stderr);
        return EXIT_USAGE;
    }
    if (options.bHelp) {
        std::fputs(RunnerUsage().c_str(), stdout);
        return EXIT_DONE;
    }
    if (options.bVersion) {
        std::printf("quillfen-run %s\n", QUILLFEN_VERSION);
        return EXIT_DONE;
    }
    if (!options.bList && !options.bPlan) {
        // From here on the run leaves its log file and, when it needs the user, a notification.
        RunRecord().Begin(options, args);
    }
    std::unique_ptr<CJsonReporter> json;
    if (options.bJson) {
        json = std::make_unique<CJsonReporter>(stdout);
    }
    return RunWithSettings(options, json.get());
}
