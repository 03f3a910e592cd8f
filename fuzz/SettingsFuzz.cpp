// Fuzzes the settings reader and writer with the input as the settings file. Whatever the
// file holds: nothing crashes or hangs, what the reader sees survives a write (the next read
// sees the same sections, keys and values), a written value reads back exactly, and settings
// loaded, saved and loaded again are the same.

#include "model/IniFile.h"
#include "model/Settings.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// A property that does not hold is a finding: say which one, then crash.
#define Check(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: %s does not hold\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

// The same sections, keys and values, as the reader sees them.
void CheckSameKeys(const CIniFile& a, const CIniFile& b) {
    Check(a.GetSectionNames() == b.GetSectionNames());
    for (const std::string& section : a.GetSectionNames()) {
        Check(a.GetKeyNames(section) == b.GetKeyNames(section));
        for (const std::string& key : a.GetKeyNames(section)) {
            Check(a.GetSettingString(section, key, "<none>") ==
                  b.GetSettingString(section, key, "<none>"));
        }
    }
}

bool SameSettings(const CSettings& a, const CSettings& b) {
    if (a.bTrushSync != b.bTrushSync || a.bTrushRenew != b.bTrushRenew ||
        a.bSyncWarn != b.bSyncWarn || a.bSortNoGroup != b.bSortNoGroup ||
        a.bNoHideMain != b.bNoHideMain || a.nOptionMode != b.nOptionMode ||
        a.nDateMode != b.nDateMode || a.nMainLeft != b.nMainLeft || a.nMainTop != b.nMainTop ||
        a.nMainRight != b.nMainRight || a.nMainBottom != b.nMainBottom ||
        a.nNameCol != b.nNameCol || a.nFolderCol != b.nFolderCol || a.nOptionCol != b.nOptionCol ||
        a.nDateCol != b.nDateCol || a.nSetLeft != b.nSetLeft || a.nSetTop != b.nSetTop ||
        a.bTopMost != b.bTopMost) {
        return false;
    }
    if (a.listGroup != b.listGroup || a.histTo.GetEntries() != b.histTo.GetEntries() ||
        a.histTarget.GetEntries() != b.histTarget.GetEntries() ||
        a.histExclude.GetEntries() != b.histExclude.GetEntries() ||
        a.listCondition.GetCount() != b.listCondition.GetCount()) {
        return false;
    }
    for (std::size_t i = 0; i < a.listCondition.GetCount(); ++i) {
        const BackupCondition& x = *a.listCondition.GetAt(i);
        const BackupCondition& y = *b.listCondition.GetAt(i);
        if (x.strName != y.strName || x.tmLast != y.tmLast || x.strFrom != y.strFrom ||
            x.strTo != y.strTo || x.strTarget != y.strTarget || x.strExclude != y.strExclude ||
            x.bSync != y.bSync || x.bSubFolder != y.bSubFolder || x.nGroup != y.nGroup) {
            return false;
        }
    }
    return true;
}

const std::string& FilePath() {
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        return std::string(folder != nullptr ? folder : "/tmp") + "/quillfen-fuzz-" +
               std::to_string(getpid()) + ".ini";
    }();
    return path;
}

void WriteFile(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The reader and the writer of the text itself.
    CIniFile first;
    first.Parse(text);
    CIniFile second;
    second.Parse(first.GetText());
    CheckSameKeys(first, second);

    // A value made of the input's first line reads back exactly, and changes no other key.
    const std::string value(text.substr(0, text.find('\n')));
    CIniFile changed;
    changed.Parse(text);
    changed.WriteSettingString("Data000", "strName", value);
    CIniFile reread;
    reread.Parse(changed.GetText());
    Check(reread.GetSettingString("Data000", "strName", "<none>") == value);
    CheckSameKeys(changed, reread);

    // The whole settings file: load, save, load again.
    const std::string& path = FilePath();
    WriteFile(path, text);
    CSettings loaded;
    std::string error;
    if (LoadSettings(path, loaded, 640, 480, &error)) {
        Check(SaveSettings(path, loaded, &error));
        CSettings again;
        Check(LoadSettings(path, again, 640, 480, &error));
        Check(SameSettings(loaded, again));
    }
    unlink(path.c_str());
    return 0;
}
