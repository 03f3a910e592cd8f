#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

struct FsResult;
struct FileEntry;

// The program's own reasons, beside the system's error texts.
inline constexpr const char* kReasonNameRefused = "この名前はバックアップ先に作成できません";
inline constexpr const char* kReasonNoSymlinks =
    "バックアップ先はシンボリックリンクを作成できません";
inline constexpr const char* kReasonTrashPrefix = "ごみ箱に移動できません: ";
inline constexpr const char* kReasonNoDrivePrefix = "バックアップ先のドライブが見つかりません: ";
// The destination is there, on another drive than the one it was on last time, and the user
// did not say that this drive is the destination now.
inline constexpr const char* kReasonOtherDrive = "バックアップ先のドライブが前回と異なります";
inline constexpr const char* kReasonOtherDrivePrefix =
    "バックアップ先のドライブが前回と異なります: ";
inline constexpr const char* kReasonNameTakenPrefix =
    "バックアップ先では大文字と小文字を区別しないため、次の名前と重なります: ";
inline constexpr const char* kReasonNoSource = "バックアップ元に対象がありません";
inline constexpr const char* kReasonSyncDeclined = "同期の確認で[いいえ]が選ばれました";
inline constexpr const char* kReasonFolderChanged = "実行中にフォルダが置き換えられました";

// What a run has to say beyond the entries' state bits: why something failed, and the
// destination's spelling of a name that differs from the source's only in letter case. Only
// such entries and folders have a line here, so the trees do not grow for the rest. Written
// by the worker's threads during the run (under a lock), read by the front ends after it, like
// the trees.
class CRunNotes {
public:
    // Keys are the FileEntry or CFolderTree concerned. The first reason given stays.
    void SetReason(const void* item, std::string reason);
    const std::string* FindReason(const void* item) const;

    void SetDestName(const FileEntry* entry, std::string name);
    const std::string* FindDestName(const FileEntry* entry) const;

    std::size_t GetReasonCount() const {
        std::lock_guard<std::mutex> lock(mutex);
        return mapReason.size();
    }
    void Clear();

private:
    mutable std::mutex mutex;
    std::unordered_map<const void*, std::string> mapReason;
    std::unordered_map<const FileEntry*, std::string> mapDestName;
};

// The text for a failed file-system operation: the program's words for what the destination
// cannot hold, otherwise the system's error text (with a library's message where it has one).
std::string ReasonOf(const FsResult& result);
