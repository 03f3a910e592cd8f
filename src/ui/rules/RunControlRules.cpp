/*
 * Prepares what the run control shows: the drive question, the progress bar's numbers and the
 * restore's points in time. A ProgressScale made from a phase's range must be used for that
 * phase's positions too, so that both are shifted alike.
 */
#include "ui/rules/RunControlRules.h"

#include "engine/Versions.h"
#include "platform/Translation.h"

#include <algorithm>
#include <climits>

std::string DriveQuestionText(const std::string& strTo, const std::string& strLabel) {
    const std::string drive = strLabel.empty()
                                  ? WindowTextOf(kTextThisDrive)
                                  : FormatText(WindowTextOf(kTextThisDriveNamed), {strLabel});
    return FormatText(WindowTextOf(kTextDriveQuestion), {strTo, drive});
}

ProgressScale ScaleProgressRange(std::int64_t nRange) {
    ProgressScale scale;
    nRange = std::max<std::int64_t>(nRange, 0);
    // Finds the smallest shift that fits: a range of 4294967296 needs 2 and gives a maximum of
    // 1073741824.
    while ((nRange >> scale.nShift) > INT_MAX) {
        ++scale.nShift;
    }
    scale.nMax = static_cast<int>(nRange >> scale.nShift);
    return scale;
}

int ScaleProgressValue(const ProgressScale& scale, std::int64_t nProgress) {
    const std::int64_t nValue = std::max<std::int64_t>(nProgress, 0) >> scale.nShift;
    // The limit is applied in 64 bits, before the cast, so a progress beyond the range cannot
    // wrap.
    return static_cast<int>(std::min<std::int64_t>(nValue, scale.nMax));
}

std::vector<RestoreAsOfChoice> RestoreAsOfChoices(IFileSystem& fs,
                                                  const std::string& strVersionsFolder,
                                                  const std::vector<const BackupCondition*>& list) {
    // The latest backup is entered first with -1, so the list is never empty, even without
    // conditions or versions.
    std::vector<RestoreAsOfChoice> choices{{-1, WindowTextOf(kRestoreLatest)}};
    std::vector<std::string> paths;
    paths.reserve(list.size());
    for (const BackupCondition* condition : list) {
        paths.push_back(VersionsPathFor(condition->strTo, strVersionsFolder, condition->strName));
    }
    std::vector<VersionRun> runs;
    ListVersionRunTimes(fs, paths, runs); // an unreadable folder offers no dates
    for (const VersionRun& run : runs) {
        choices.push_back({run.tmRun, VersionRunTimeText(run)});
    }
    return choices;
}
