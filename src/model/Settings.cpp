#include "model/Settings.h"
#include "platform/Translation.h"

#include "model/IniFile.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <tuple>
#include <type_traits>

namespace {

// Where an integer key's default comes from: most are fixed, the window's size is the size
// of the main dialog as its template creates it.
enum class DefaultFrom { Fixed, TemplateRight, TemplateBottom };

struct IntKey {
    const char* section;
    const char* key;
    int nDefault;
    int CSettings::*member;
    DefaultFrom from = DefaultFrom::Fixed;
};

// Loaded and saved in this order: options, window rectangle, column widths, the condition
// dialog's place.
const IntKey kIntKeys[] = {
    {"Option", "bTrushSync", 0, &CSettings::bTrushSync},
    {"Option", "bTrushRenew", 0, &CSettings::bTrushRenew},
    {"Option", "nKeepVersions", 0, &CSettings::nKeepVersions},
    {"Option", "nVersionDays", 30, &CSettings::nVersionDays},
    {"Option", "nVersionCount", 0, &CSettings::nVersionCount},
    {"Option", "bSyncWarn", 1, &CSettings::bSyncWarn},
    {"Option", "bSortNoGroup", 0, &CSettings::bSortNoGroup},
    {"Option", "bNoHideMain", 0, &CSettings::bNoHideMain},
    {"Option", "nOptionMode", 0, &CSettings::nOptionMode},
    {"Option", "nDateMode", 0, &CSettings::nDateMode},
    {"Option", "nThreads", 0, &CSettings::nThreads},
    {"Option", "bSizeChange", 0, &CSettings::bSizeChange},
    {"Option", "nSymlinkMode", 0, &CSettings::nSymlinkMode},
    {"Window", "nMainLeft", 0, &CSettings::nMainLeft},
    {"Window", "nMainTop", 0, &CSettings::nMainTop},
    {"Window", "nMainRight", 0, &CSettings::nMainRight, DefaultFrom::TemplateRight},
    {"Window", "nMainBottom", 0, &CSettings::nMainBottom, DefaultFrom::TemplateBottom},
    {"Window", "nNameCol", -1, &CSettings::nNameCol},
    {"Window", "nFolderCol", -1, &CSettings::nFolderCol},
    {"Window", "nOptionCol", 36, &CSettings::nOptionCol},
    {"Window", "nDateCol", -1, &CSettings::nDateCol},
    {"Window", "nSetLeft", 100, &CSettings::nSetLeft},
    {"Window", "nSetTop", 100, &CSettings::nSetTop},
    {"Window", "bTopMost", 1, &CSettings::bTopMost},
};

// Text keys of [Option], loaded and saved after the integer keys.
struct TextKey {
    const char* section;
    const char* key;
    std::string CSettings::*member;
};

const TextKey kTextKeys[] = {
    {"Option", "strVersionsFolder", &CSettings::strVersionsFolder},
};

// Files of earlier versions hold the name, folder and date widths under these keys; they
// are read when the newer key gives a negative width, and never written.
struct WidthFallback {
    const char* key;
    int nDefault;
    int CSettings::*member;
};

const WidthFallback kWidthFallbacks[] = {
    {"nLvcCol0", 200, &CSettings::nNameCol},
    {"nLvcCol1", 400, &CSettings::nFolderCol},
    {"nLvcCol2", 100, &CSettings::nDateCol},
};

struct HistoryKeys {
    const char* countKey;
    const char* entryKey; // followed by the index from 0
    CHistoryList CSettings::*member;
};

const HistoryKeys kHistories[] = {
    {"nTo", "strTo", &CSettings::histTo},
    {"nTarget", "strTarget", &CSettings::histTarget},
    {"nExclude", "strExclude", &CSettings::histExclude},
};

// One of the three member pointers is set.
struct ConditionKey {
    const char* key;
    std::string BackupCondition::*text = nullptr;
    std::int64_t BackupCondition::*time = nullptr;
    int BackupCondition::*number = nullptr;
};

const ConditionKey kConditionKeys[] = {
    {"strName", &BackupCondition::strName},
    {"tmLast", nullptr, &BackupCondition::tmLast},
    {"strFrom", &BackupCondition::strFrom},
    {"strTo", &BackupCondition::strTo},
    {"strTarget", &BackupCondition::strTarget},
    {"strExclude", &BackupCondition::strExclude},
    {"bSync", nullptr, nullptr, &BackupCondition::bSync},
    {"bSubFolder", nullptr, nullptr, &BackupCondition::bSubFolder},
    {"nGroup", nullptr, nullptr, &BackupCondition::nGroup},
    {"strToDrive", &BackupCondition::strToDrive},
};

std::string NumberedKey(const char* prefix, long index) {
    return prefix + std::to_string(index);
}

SettingsResult Problem(SettingsProblem eProblem, FsResult reason = FsResult::Success()) {
    return SettingsResult{eProblem, std::move(reason)};
}

std::string AsciiUpper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

// How many of the names begin with prefix and go on after it (without regard to ASCII case,
// as the file compares names).
long CountWithPrefix(const std::vector<std::string>& names, std::string_view prefix) {
    const std::string upperPrefix = AsciiUpper(prefix);
    long count = 0;
    for (const std::string& name : names) {
        if (name.size() > upperPrefix.size() &&
            AsciiUpper(name).compare(0, upperPrefix.size(), upperPrefix) == 0) {
            ++count;
        }
    }
    return count;
}

// A count read from the file, taken as stored up to the program's own limit and beyond that
// only up to the number of entries the file could hold: a hand-edited or hostile count must
// not make the loader loop or allocate for billions of entries that are not there. The
// program itself always writes every entry below its counts, so its files load whole.
int BoundedCount(int count, int nLimit, long nPresent) {
    const long nBound = std::max<long>(nLimit, nPresent);
    return count > nBound ? static_cast<int>(nBound) : count;
}

void LoadCondition(const CIniFile& file, const std::string& section, BackupCondition& record) {
    for (const auto& key : kConditionKeys) {
        if (key.text != nullptr) {
            record.*key.text = file.GetSettingString(section, key.key, "");
        } else if (key.time != nullptr) {
            record.*key.time = file.GetSettingInt64(section, key.key, 0);
        } else {
            record.*key.number = file.GetSettingInt(section, key.key, 0);
        }
    }
}

void SaveCondition(CIniFile& file, const std::string& section, const BackupCondition& record) {
    for (const auto& key : kConditionKeys) {
        if (key.text == &BackupCondition::strToDrive && record.strToDrive.empty() &&
            !file.HasKey(section, key.key)) {
            // A condition that never reached its destination adds no key; files of earlier
            // versions stay as they were.
            continue;
        }
        if (key.text != nullptr) {
            file.WriteSettingString(section, key.key, record.*key.text);
        } else if (key.time != nullptr) {
            file.WriteSettingInt64(section, key.key, record.*key.time);
        } else {
            file.WriteSettingInt(section, key.key, record.*key.number);
        }
    }
}

// The key of the table that holds member, so that a single key is named once. Every member
// asked for is in the table; the first entry only keeps the function total.
template <typename T> const ConditionKey& KeyOf(T BackupCondition::*member) {
    for (const auto& key : kConditionKeys) {
        if constexpr (std::is_same_v<T, std::string>) {
            if (key.text == member) {
                return key;
            }
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
            if (key.time == member) {
                return key;
            }
        } else {
            if (key.number == member) {
                return key;
            }
        }
    }
    return kConditionKeys[0];
}

int StoredConditionCount(const CIniFile& file) {
    return BoundedCount(file.GetSettingInt("Data", "nData", 0),
                        static_cast<int>(CConditionList::MAX_CONDITION),
                        CountWithPrefix(file.GetSectionNames(), "Data"));
}

// Hands out identities in list order, counting the conditions that share name, source and
// destination.
class CIdentityCounter {
public:
    ConditionIdentity Next(const std::string& strName, const std::string& strFrom,
                           const std::string& strTo) {
        int& nSeen = seen[std::make_tuple(strName, strFrom, strTo)];
        return {strName, strFrom, strTo, nSeen++};
    }

private:
    std::map<std::tuple<std::string, std::string, std::string>, int> seen;
};

// A condition of the file as stamps see it.
struct StoredCondition {
    std::string section;
    std::int64_t tmLast = 0;
    std::string strToDrive;
};

using IdentityKey = std::tuple<std::string, std::string, std::string, int>;

IdentityKey KeyOfIdentity(const ConditionIdentity& id) {
    return {id.strName, id.strFrom, id.strTo, id.nRepeat};
}

// The conditions the file holds, by identity; what the loader would read.
std::map<IdentityKey, StoredCondition> ReadStoredConditions(const CIniFile& file) {
    const char* nameKey = KeyOf(&BackupCondition::strName).key;
    const char* fromKey = KeyOf(&BackupCondition::strFrom).key;
    const char* toKey = KeyOf(&BackupCondition::strTo).key;
    const char* timeKey = KeyOf(&BackupCondition::tmLast).key;
    const char* driveKey = KeyOf(&BackupCondition::strToDrive).key;
    std::map<IdentityKey, StoredCondition> stored;
    CIdentityCounter counter;
    const int nData = StoredConditionCount(file);
    for (int i = 0; i < nData; ++i) {
        std::string section = ConditionSectionName(i);
        const ConditionIdentity id = counter.Next(file.GetSettingString(section, nameKey, ""),
                                                  file.GetSettingString(section, fromKey, ""),
                                                  file.GetSettingString(section, toKey, ""));
        StoredCondition condition;
        condition.tmLast = file.GetSettingInt64(section, timeKey, 0);
        condition.strToDrive = file.GetSettingString(section, driveKey, "");
        condition.section = std::move(section);
        stored.emplace(KeyOfIdentity(id), std::move(condition));
    }
    return stored;
}

// The file's condition that record was read as, when the file holds a later stamp for it.
const StoredCondition* FindNewerStamp(const std::map<IdentityKey, StoredCondition>& stored,
                                      const BackupCondition& record) {
    if (!record.idInFile) {
        return nullptr;
    }
    const auto it = stored.find(KeyOfIdentity(*record.idInFile));
    return it != stored.end() && it->second.tmLast > record.tmLast ? &it->second : nullptr;
}

} // namespace

std::string ConditionSectionName(long index) {
    char name[32];
    std::snprintf(name, sizeof name, "Data%.3ld", index);
    return name;
}

CSettings::CSettings() {
    histTo.SetMaxCount(8);
    histTarget.SetMaxCount(8);
    histExclude.SetMaxCount(8);
    listGroup.emplace_back(GROUP_ALL);
}

SettingsResult CheckSettingsFile(const std::string& path) {
    if (FsResult looked = CheckRegularFile(path); !looked && !IsMissingFile(looked)) {
        return Problem(SettingsProblem::NotRead, std::move(looked));
    }
    return {};
}

namespace {

// The window's numbers and texts; a width the file lacks falls back to its older key.
void ReadKeys(const CIniFile& file, CSettings& settings, int nDefaultRight, int nDefaultBottom) {
    for (const auto& key : kIntKeys) {
        int nDefault = key.nDefault;
        if (key.from == DefaultFrom::TemplateRight) {
            nDefault = nDefaultRight;
        } else if (key.from == DefaultFrom::TemplateBottom) {
            nDefault = nDefaultBottom;
        }
        settings.*key.member = file.GetSettingInt(key.section, key.key, nDefault);
    }
    for (const auto& key : kTextKeys) {
        settings.*key.member = file.GetSettingString(key.section, key.key, "");
    }
    for (const auto& fallback : kWidthFallbacks) {
        if (settings.*fallback.member < 0) {
            settings.*fallback.member =
                file.GetSettingInt("Window", fallback.key, fallback.nDefault);
        }
    }
}

void ReadGroups(const CIniFile& file, CSettings& settings) {
    settings.listGroup.assign(1, GROUP_ALL);
    const int nGroup = BoundedCount(file.GetSettingInt("Group", "nGroup", 0), MAX_GROUP,
                                    CountWithPrefix(file.GetKeyNames("Group"), "strGroup"));
    for (int k = 1; k <= nGroup; ++k) {
        settings.listGroup.push_back(
            file.GetSettingString("Group", NumberedKey("strGroup", k), ""));
    }
}

void ReadHistories(const CIniFile& file, CSettings& settings) {
    const std::vector<std::string> historyKeys = file.GetKeyNames("History");
    for (const auto& history : kHistories) {
        CHistoryList& list = settings.*history.member;
        list.RemoveAll();
        const int count =
            BoundedCount(file.GetSettingInt("History", history.countKey, 0), list.GetMaxCount(),
                         CountWithPrefix(historyKeys, history.entryKey));
        // Only the newest entries stay, so the older ones need not be read at all.
        const int nStart = count > list.GetMaxCount() ? count - list.GetMaxCount() : 0;
        for (int i = nStart; i < count; ++i) {
            list.Push(file.GetSettingString("History", NumberedKey(history.entryKey, i), ""));
        }
    }
}

void ReadConditions(const CIniFile& file, CSettings& settings) {
    settings.listCondition.RemoveAll();
    const int nData = StoredConditionCount(file);
    CIdentityCounter counter;
    for (int i = 0; i < nData; ++i) {
        auto record = std::make_unique<BackupCondition>();
        LoadCondition(file, ConditionSectionName(i), *record);
        record->idInFile = counter.Next(record->strName, record->strFrom, record->strTo);
        settings.listCondition.AddTail(std::move(record));
    }
}

void WriteKeys(CIniFile& file, const CSettings& settings) {
    for (const auto& key : kIntKeys) {
        file.WriteSettingInt(key.section, key.key, settings.*key.member);
    }
    for (const auto& key : kTextKeys) {
        file.WriteSettingString(key.section, key.key, settings.*key.member);
    }
}

void WriteGroups(CIniFile& file, const CSettings& settings) {
    const long nGroup =
        settings.listGroup.empty() ? 0 : static_cast<long>(settings.listGroup.size()) - 1;
    file.WriteSettingInt("Group", "nGroup", static_cast<int>(nGroup));
    for (long k = 1; k <= nGroup; ++k) {
        file.WriteSettingString("Group", NumberedKey("strGroup", k),
                                settings.listGroup[static_cast<std::size_t>(k)]);
    }
}

void WriteHistories(CIniFile& file, const CSettings& settings) {
    for (const auto& history : kHistories) {
        const CHistoryList& list = settings.*history.member;
        file.WriteSettingInt("History", history.countKey, list.GetSize());
        for (int i = 0; i < list.GetSize(); ++i) {
            file.WriteSettingString("History", NumberedKey(history.entryKey, i), list.GetAt(i));
        }
    }
}

// The conditions, each with the file's stamp where the file holds a later one than the list.
void WriteConditions(CIniFile& file, const CSettings& settings,
                     const std::map<IdentityKey, StoredCondition>& stored) {
    file.WriteSettingInt("Data", "nData", static_cast<int>(settings.listCondition.GetCount()));
    long index = 0;
    for (const BackupCondition* record : settings.listCondition) {
        if (const StoredCondition* newer = FindNewerStamp(stored, *record)) {
            BackupCondition stamped;
            stamped.CopyFrom(*record);
            stamped.tmLast = newer->tmLast;
            stamped.strToDrive = newer->strToDrive;
            SaveCondition(file, ConditionSectionName(index), stamped);
        } else {
            SaveCondition(file, ConditionSectionName(index), *record);
        }
        ++index;
    }
}

} // namespace

SettingsResult LoadSettings(const std::string& path, CSettings& settings, int nDefaultRight,
                            int nDefaultBottom) {
    try {
        CIniFile file;
        if (FsResult loaded = file.Load(path); !loaded) {
            return Problem(SettingsProblem::NotRead, std::move(loaded));
        }
        ReadKeys(file, settings, nDefaultRight, nDefaultBottom);
        ReadGroups(file, settings);
        ReadHistories(file, settings);
        ReadConditions(file, settings);
    } catch (const std::bad_alloc&) {
        // What was read so far stays; the caller shows the message and stops there.
        return Problem(SettingsProblem::NoMemory);
    }
    return {};
}

SettingsResult SaveSettings(const std::string& path, const CSettings& settings, SaveMode mode) {
    // Start from what the file holds, so keys and sections not written here stay and stamps
    // written meanwhile are seen.
    CIniFile file;
    if (FsResult loaded = file.Load(path); !loaded) {
        return Problem(SettingsProblem::NotSaved, std::move(loaded));
    }

    try {
        const std::map<IdentityKey, StoredCondition> stored = ReadStoredConditions(file);
        if (mode == SaveMode::Fresh) {
            file = CIniFile();
        }
        WriteKeys(file, settings);
        WriteGroups(file, settings);
        WriteHistories(file, settings);
        WriteConditions(file, settings, stored);
    } catch (const std::bad_alloc&) {
        // Nothing was written yet: the old file stays as it was.
        return Problem(SettingsProblem::NoMemory);
    }

    // The settings folder is made on the first save, never by looking the path up; a
    // failure shows as the save's own.
    CreateParentFolders(path);
    if (FsResult saved = file.Save(path); !saved) {
        return Problem(SettingsProblem::NotSaved, std::move(saved));
    }
    return {};
}

SettingsResult ReadNewerStamps(const std::string& path, CConditionList& list, bool* pChanged) {
    if (pChanged != nullptr) {
        *pChanged = false;
    }
    try {
        CIniFile file;
        if (FsResult loaded = file.Load(path); !loaded) {
            return Problem(SettingsProblem::NotRead, std::move(loaded));
        }
        const std::map<IdentityKey, StoredCondition> stored = ReadStoredConditions(file);
        for (BackupCondition* record : list) {
            if (const StoredCondition* newer = FindNewerStamp(stored, *record)) {
                record->tmLast = newer->tmLast;
                record->strToDrive = newer->strToDrive;
                if (pChanged != nullptr) {
                    *pChanged = true;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return Problem(SettingsProblem::NoMemory);
    }
    return {};
}

SettingsResult SaveConditionStamps(const std::string& path,
                                   const std::vector<ConditionStamp>& stamps) {
    CIniFile file;
    if (FsResult loaded = file.Load(path); !loaded) {
        return Problem(SettingsProblem::NotRead, std::move(loaded));
    }
    const char* timeKey = KeyOf(&BackupCondition::tmLast).key;
    const char* driveKey = KeyOf(&BackupCondition::strToDrive).key;
    const std::map<IdentityKey, StoredCondition> stored = ReadStoredConditions(file);
    bool bChanged = false;
    for (const ConditionStamp& stamp : stamps) {
        const auto it = stored.find(KeyOfIdentity(stamp.id));
        if (it == stored.end()) {
            continue;
        }
        const std::string& section = it->second.section;
        file.WriteSettingInt64(section, timeKey, stamp.tmLast);
        if (!stamp.strToDrive.empty()) {
            file.WriteSettingString(section, driveKey, stamp.strToDrive);
        }
        bChanged = true;
    }
    if (!bChanged) {
        return {};
    }
    if (FsResult saved = file.Save(path); !saved) {
        return Problem(SettingsProblem::NotSaved, std::move(saved));
    }
    return {};
}
