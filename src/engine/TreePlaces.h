#pragma once

#include "engine/FolderTree.h"
#include "engine/NameEncoding.h"
#include "engine/RunNotes.h"
#include "model/BackupCondition.h"
#include "platform/ErrorName.h"
#include "platform/Paths.h"

#include <string>
#include <string_view>

// What the log tree and the failure lists share (LogTree.cpp, RunFailures.cpp).

// Where an entry of one of a condition's trees lies in the other: the same path below the
// other root, each name as that side spells it (see NameMap). A subtree's path is its root's
// path and the names below it (GetPath).
class CTreePlaces {
public:
    CTreePlaces() = default;
    CTreePlaces(const BackupCondition& c, const CFolderTree& source, const CFolderTree& dest)
        : strSourceRoot(source.strPath.empty() ? c.strFrom : source.strPath),
          strDestRoot(dest.strPath.empty() ? c.strTo : dest.strPath), eNames(source.eDestNames) {}

    const std::string& SourceRoot() const { return strSourceRoot; }
    const std::string& DestRoot() const { return strDestRoot; }
    std::string DestOf(const std::string& sourcePath) const {
        return Move(sourcePath, strSourceRoot, strDestRoot, true);
    }
    std::string SourceOf(const std::string& destPath) const {
        return Move(destPath, strDestRoot, strSourceRoot, false);
    }

private:
    std::string Move(const std::string& path, const std::string& from, const std::string& to,
                     bool bToDest) const {
        if (path.size() <= from.size()) {
            return to;
        }
        std::size_t start = from.size();
        if (path[start] == '/') {
            ++start;
        }
        if (eNames == NameMap::Same || start >= path.size()) {
            return JoinPath(to, path.substr(start));
        }
        std::string out = to;
        while (start <= path.size()) {
            std::size_t end = path.find('/', start);
            if (end == std::string::npos) {
                end = path.size();
            }
            const std::string_view name = std::string_view(path).substr(start, end - start);
            AppendName(out, bToDest ? MapName(eNames, name) : UnmapName(eNames, name));
            start = end + 1;
        }
        return out;
    }

    std::string strSourceRoot;
    std::string strDestRoot;
    NameMap eNames = NameMap::Same;
};

// The side that failed: the one the engine named, else the one the kind of failure implies.
inline FailSide SideOf(const RunReason* note, FailSide fallback) {
    return note && note->eSide != FailSide::Unknown ? note->eSide : fallback;
}

inline std::string CodeOf(const RunReason* note) {
    if (!note) {
        return {};
    }
    if (note->nCode != 0) {
        return ErrorCodeName(note->nCode);
    }
    return note->pszCode ? note->pszCode : std::string();
}
