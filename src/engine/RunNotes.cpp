/*
 * Collects, under one mutex, what a run records about its entries and folders, and turns failed
 * file-system results into the reasons stored there. The maps use the items' addresses as keys and
 * never look inside the items, so a note is found only while its item stays at the same address.
 * Failure and verification reasons keep the first value given, names and link targets the last,
 * and warnings add up. Pointers from the Find functions stay valid until Clear or the end of the
 * object; FindWarnings returns copies instead.
 */
#include "engine/RunNotes.h"
#include "platform/Translation.h"

#include "platform/FileSystem.h"
#include "platform/FsProbe.h"

// The reason is moved into the map when the item has none yet (try_emplace), which the check
// does not see.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void CRunNotes::SetReason(const void* item, std::string reason) {
    // Side stays Unknown and both codes stay unset. The lock is left to the other overload,
    // because std::mutex cannot be locked twice by one thread.
    SetReason(item, RunReason{std::move(reason)});
}

// NOLINTNEXTLINE(performance-unnecessary-value-param)
void CRunNotes::SetReason(const void* item, RunReason reason) {
    std::lock_guard<std::mutex> lock(mutex);
    mapReason.try_emplace(item, std::move(reason));
}

const std::string* CRunNotes::FindReason(const void* item) const {
    const RunReason* note = FindNote(item);
    // Points into the map's own RunReason, so it lives as long as FindNote's result.
    return note ? &note->strText : nullptr;
}

// The map's nodes stay where they are when it grows, so the pointer outlives the lock.
const RunReason* CRunNotes::FindNote(const void* item) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = mapReason.find(item);
    return it == mapReason.end() ? nullptr : &it->second;
}

// NOLINTNEXTLINE(performance-unnecessary-value-param)
void CRunNotes::SetVerifyReason(const FileEntry* entry, RunReason reason) {
    std::lock_guard<std::mutex> lock(mutex);
    mapVerify.try_emplace(entry, std::move(reason));
}

const RunReason* CRunNotes::FindVerifyNote(const FileEntry* entry) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = mapVerify.find(entry);
    return it == mapVerify.end() ? nullptr : &it->second;
}

void CRunNotes::SetDestName(const FileEntry* entry, std::string name) {
    std::lock_guard<std::mutex> lock(mutex);
    // A second name for the same entry replaces the first in place, so a pointer from FindDestName
    // then shows the new text.
    mapDestName[entry] = std::move(name);
}

const std::string* CRunNotes::FindDestName(const FileEntry* entry) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = mapDestName.find(entry);
    return it == mapDestName.end() ? nullptr : &it->second;
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): moved into the tally
void CRunNotes::AddWarning(const void* root, RunWarning eKind, std::string path) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<WarningTally>& tallies = mapWarnings[root];
    // The first warning of a root creates one tally per kind, so that a kind's value is also its
    // index: SymlinkDangling is 2 and goes to tallies[2].
    if (tallies.empty()) {
        tallies.resize(kRunWarningKinds);
        for (std::size_t i = 0; i < kRunWarningKinds; ++i) {
            tallies[i].eKind = static_cast<RunWarning>(i);
        }
    }
    // Stays in range only while kRunWarningKinds covers every RunWarning value.
    tallies[static_cast<std::size_t>(eKind)].listPath.push_back(std::move(path));
}

// An unknown root gives an empty list and adds nothing to the map. With two Outside paths and one
// NotFile path, the result is two tallies, Outside first.
std::vector<WarningTally> CRunNotes::FindWarnings(const void* root) const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<WarningTally> out;
    auto it = mapWarnings.find(root);
    if (it != mapWarnings.end()) {
        for (const WarningTally& tally : it->second) {
            if (tally.Count() > 0) {
                out.push_back(tally);
            }
        }
    }
    return out;
}

void CRunNotes::SetLinkTarget(const FileEntry* entry, std::string relativePath) {
    std::lock_guard<std::mutex> lock(mutex);
    // ApplySymlinkMode calls this only once the kept entries are in the tree's list, since the key
    // must be the entry's final address.
    mapLinkTarget[entry] = std::move(relativePath);
}

const std::string* CRunNotes::FindLinkTarget(const FileEntry* entry) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = mapLinkTarget.find(entry);
    return it == mapLinkTarget.end() ? nullptr : &it->second;
}

void CRunNotes::Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    mapReason.clear();
    mapDestName.clear();
    mapVerify.clear();
    mapWarnings.clear();
    mapLinkTarget.clear();
}

const RunWarningText& WarningText(RunWarning eKind) {
    // Rows follow the order of RunWarning, which indexes them; a kind without a row would get null
    // texts.
    static constexpr RunWarningText kTexts[kRunWarningKinds] = {
        {"symlink_unsupported",
         TR_NOOP("バックアップ先に保存できないため除いたシンボリックリンク: "),
         TR_NOOP("バックアップ先に保存できないため除くシンボリックリンク: ")},
        {"symlink_outside",
         TR_NOOP("リンク先がバックアップ元の外にあるため除いたシンボリックリンク: "),
         TR_NOOP("リンク先がバックアップ元の外にあるため除くシンボリックリンク: ")},
        {"symlink_dangling", TR_NOOP("リンク先が見つからないため除いたシンボリックリンク: "),
         TR_NOOP("リンク先が見つからないため除くシンボリックリンク: ")},
        {"symlink_not_file", TR_NOOP("リンク先がファイルでないため除いたシンボリックリンク: "),
         TR_NOOP("リンク先がファイルでないため除くシンボリックリンク: ")},
    };
    return kTexts[static_cast<std::size_t>(eKind)];
}

std::string ReasonOf(const FsResult& result) {
    switch (result.eRefusal) {
    case FsRefusal::Name:
        return Tr(kReasonNameRefused);
    case FsRefusal::Symlink:
        return Tr(kReasonNoSymlinks);
    case FsRefusal::None:
        break;
    }
    // A detail text wins over the errno text, but a refusal above wins over both.
    if (!result.strDetail.empty()) {
        return result.strDetail;
    }
    return SystemErrorText(result.nCode);
}

RunReason ReasonOf(const FsResult& result, FailSide side) {
    // The errno is copied first and reset for a refusal, which pszCode alone then identifies.
    RunReason reason{ReasonOf(result), side, result.nCode, nullptr};
    switch (result.eRefusal) {
    case FsRefusal::Name:
        reason.nCode = 0;
        reason.pszCode = kCodeNameRefused;
        break;
    case FsRefusal::Symlink:
        reason.nCode = 0;
        reason.pszCode = kCodeNoSymlinks;
        break;
    case FsRefusal::None:
        break;
    }
    return reason;
}

RunReason OwnReason(std::string text, const char* pszCode, FailSide side) {
    // A reason of the program's own as written (kReasonFolderChanged) is given in the user's
    // language; one that was composed has been translated where it was made.
    const std::string_view translated = Tr(std::string_view(text));
    // The same data pointer means Tr handed back its argument, so text is already right.
    if (translated.data() != text.data()) {
        text = std::string(translated);
    }
    // pszCode is kept as a pointer, so it must outlive the reason, as the kCode constants do.
    return RunReason{std::move(text), side, 0, pszCode};
}
