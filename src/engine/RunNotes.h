#pragma once

#include "platform/Translation.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct FsResult;
struct FileEntry;

// The program's own reasons, beside the system's error texts.
inline constexpr const char* kReasonNameRefused =
    TR_NOOP("この名前はバックアップ先に作成できません");
inline constexpr const char* kReasonNoSymlinks =
    TR_NOOP("バックアップ先はシンボリックリンクを作成できません");
inline constexpr const char* kReasonTrashPrefix = TR_NOOP("ごみ箱に移動できません: ");
inline constexpr const char* kReasonNoDrivePrefix =
    TR_NOOP("バックアップ先のドライブが見つかりません: ");
// The destination is there, on another drive than the one it was on last time, and the user
// did not say that this drive is the destination now.
inline constexpr const char* kReasonOtherDrive =
    TR_NOOP("バックアップ先のドライブが前回と異なります");
inline constexpr const char* kReasonOtherDrivePrefix =
    TR_NOOP("バックアップ先のドライブが前回と異なります: ");
inline constexpr const char* kReasonNameTakenPrefix =
    TR_NOOP("バックアップ先では大文字と小文字を区別しないため、次の名前と重なります: ");
// Two source names that the destination stores under one name (a restore from a drive whose
// names were written there by hand in their stored form).
inline constexpr const char* kReasonNameCollidesPrefix =
    TR_NOOP("バックアップ先では次の名前と同じ名前になります: ");
inline constexpr const char* kReasonNoSource = TR_NOOP("バックアップ元に対象がありません");
inline constexpr const char* kReasonSyncDeclined = TR_NOOP("同期の確認で[いいえ]が選ばれました");
inline constexpr const char* kReasonFolderChanged = TR_NOOP("実行中にフォルダが置き換えられました");
// A file written or renamed into place that the destination's folder does not list afterwards.
inline constexpr const char* kReasonNotThere =
    TR_NOOP("書き込んだファイルがバックアップ先に見つかりません");
inline constexpr const char* kReasonDestMoved = TR_NOOP("実行中にバックアップ先が移動されました");
// Content verification: the destination's copy does not hold what the source holds.
inline constexpr const char* kReasonContentDiffers = TR_NOOP("内容が異なります");

// Codes of the program's own reasons, for scripts (the JSON output gives them where a failure
// has no errno). Lower case, so that they never look like an errno name such as "EACCES".
inline constexpr const char* kCodeNameRefused = "name_refused";
inline constexpr const char* kCodeNoSymlinks = "symlink_refused";
inline constexpr const char* kCodeNoDrive = "no_drive";
inline constexpr const char* kCodeOtherDrive = "other_drive";
inline constexpr const char* kCodeNameTaken = "name_taken";
inline constexpr const char* kCodeNameCollides = "name_collides";
inline constexpr const char* kCodeNoSource = "no_source";
inline constexpr const char* kCodeSyncDeclined = "sync_declined";
inline constexpr const char* kCodeFolderChanged = "folder_changed";
inline constexpr const char* kCodeOverlap = "overlap";
inline constexpr const char* kCodeDestMoved = "dest_moved";
inline constexpr const char* kCodeNotThere = "not_found_after_write";
inline constexpr const char* kCodeContentDiffers = "content_differs";

// Which side of a condition failed: the source (a file that cannot be read, or that changed
// while it was copied) or the destination (a write refused, a file where a folder belongs, a
// removal). Unknown where the one who failed could not tell; the front ends then take the
// side of the tree the item is in.
enum class FailSide : std::uint8_t { Unknown, Source, Dest };

// What a run left out without it being a failure: one kind per cause, counted per condition.
// Warnings do not count as errors.
enum class RunWarning : std::uint8_t {
    SymlinkUnsupported, // a link the destination cannot hold (FAT, exFAT, some shares)
    SymlinkOutside,     // a link to follow whose target lies outside the source
    SymlinkDangling,    // a link to follow whose target is missing (or a loop of links)
    SymlinkNotFile,     // a link to follow whose target is a folder or a special file
};
inline constexpr std::size_t kRunWarningKinds = 4;

// A kind's texts: the code for scripts, the log view's and the plan view's header (followed
// by the count).
struct RunWarningText {
    const char* pszCode;
    const char* pszLog; // source texts, shown through Tr
    const char* pszPlan;
};
const RunWarningText& WarningText(RunWarning eKind);

// The warnings of one kind of a condition, with the source paths of what was left out.
struct WarningTally {
    RunWarning eKind = RunWarning::SymlinkUnsupported;
    std::vector<std::string> listPath;
    std::size_t Count() const { return listPath.size(); }
};

// Why one entry or folder failed.
struct RunReason {
    std::string strText; // as the log view and the failure lines show it
    FailSide eSide = FailSide::Unknown;
    int nCode = 0;                 // the errno value; 0 for the program's own reasons
    const char* pszCode = nullptr; // the program's own code (kCode...), or null
};

// The reason of a failed file-system operation on side: ReasonOf's text and the errno value,
// or the program's own code where the destination refuses a name or a symlink.
RunReason ReasonOf(const FsResult& result, FailSide side);
// One of the program's own reasons, in the user's language: a source text as it is written
// (kReasonNoSource) is translated here, a composed one where it is made.
RunReason OwnReason(std::string text, const char* pszCode, FailSide side);

// What a run has to say beyond the entries' state bits: why something failed, and the
// destination's spelling of a name that differs from the source's only in letter case. Only
// such entries and folders have a line here, so the trees do not grow for the rest. Written
// by the worker's threads during the run (under a lock), read by the front ends after it, like
// the trees.
class CRunNotes {
public:
    // Keys are the FileEntry or CFolderTree concerned. The first reason given stays. A bare
    // text has neither side nor code.
    void SetReason(const void* item, std::string reason);
    void SetReason(const void* item, RunReason reason);
    const std::string* FindReason(const void* item) const;
    const RunReason* FindNote(const void* item) const;

    // Why a file's verification failed (FE_DIFFERS); apart from its other reason, which a
    // repair's failed copy may give it.
    void SetVerifyReason(const FileEntry* entry, RunReason reason);
    const RunReason* FindVerifyNote(const FileEntry* entry) const;

    void SetDestName(const FileEntry* entry, std::string name);
    const std::string* FindDestName(const FileEntry* entry) const;

    // Warnings, keyed by the condition's source root: path is the source's path of what was
    // left out. FindWarnings lists the kinds that have any, in the order of RunWarning.
    void AddWarning(const void* root, RunWarning eKind, std::string path);
    std::vector<WarningTally> FindWarnings(const void* root) const;

    // Of a link copied as its target (FE_FOLLOW): the target's path below the source root,
    // its names joined with "/".
    void SetLinkTarget(const FileEntry* entry, std::string relativePath);
    const std::string* FindLinkTarget(const FileEntry* entry) const;

    std::size_t GetReasonCount() const {
        std::lock_guard<std::mutex> lock(mutex);
        return mapReason.size();
    }
    void Clear();

private:
    mutable std::mutex mutex;
    std::unordered_map<const void*, RunReason> mapReason;
    std::unordered_map<const FileEntry*, std::string> mapDestName;
    std::unordered_map<const FileEntry*, RunReason> mapVerify;
    std::unordered_map<const void*, std::vector<WarningTally>> mapWarnings;
    std::unordered_map<const FileEntry*, std::string> mapLinkTarget;
};

// The text for a failed file-system operation: the program's words for what the destination
// cannot hold, otherwise the system's error text (with a library's message where it has one).
std::string ReasonOf(const FsResult& result);
