/*
 * Holds the scanned tree in memory: how names and times are stored, how entries are added, dropped
 * and looked up, and how a deep tree is freed. Entries sit by value in a vector, while their names
 * lie in separate blocks, so moving an entry leaves its text in place. Two indexes are built on
 * demand: one holds positions sorted by exact name, the other maps pairing keys to entry pointers.
 * Both describe the entries as they stood when built, so compacting the vector discards them. Data
 * that few trees need is allocated on first write, and read-only lookups treat its absence as
 * empty.
 */
#include "engine/FolderTree.h"
#include "platform/Translation.h"

#include "engine/DestPairing.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <unordered_map>

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDelta = 11644473600LL;

} // namespace

std::uint64_t ToFileTime(std::int64_t nSec, std::int64_t nNsec) {
    // Computed unsigned and clamped: a time far in the future must not overflow.
    if (nSec < -kEpochDelta) {
        return 0;
    }
    // nSec >= -kEpochDelta, so the unsigned sum is the exact count of seconds since 1601.
    const std::uint64_t nSince1601 =
        static_cast<std::uint64_t>(nSec) + static_cast<std::uint64_t>(kEpochDelta);
    constexpr std::uint64_t kMax = UINT64_MAX;
    constexpr std::uint64_t kUnit = static_cast<std::uint64_t>(kFileTimeSecond);
    // Whole units only: 199 ns adds 1, and a negative count adds nothing.
    const std::uint64_t nFraction = nNsec > 0 ? static_cast<std::uint64_t>(nNsec / 100) : 0;
    // Dividing the limit tests the result before the multiplication could wrap. The 1970 epoch
    // passes as 11644473600 * 10000000 = 116444736000000000.
    if (nSince1601 > (kMax - nFraction) / kUnit) {
        return kMax;
    }
    return nSince1601 * kUnit + nFraction;
}

EntryName EntryName::StoreName(char* out, std::string_view name) {
    // Lengths from 65535 up store 0xFFFF, which makes size() fall back to strlen.
    const std::uint16_t n =
        name.size() < 0xFFFF ? static_cast<std::uint16_t>(name.size()) : std::uint16_t{0xFFFF};
    // Copied bytewise because out may have any alignment. "a.txt" takes 8 bytes: 2 for the length,
    // 5 characters and the NUL.
    std::memcpy(out, &n, sizeof n);
    char* text = out + sizeof n;
    std::memcpy(text, name.data(), name.size());
    text[name.size()] = '\0';
    return EntryName(text);
}

std::ostream& operator<<(std::ostream& out, const EntryName& name) {
    return out << name.view();
}

struct CFolderTree::Extra {
    std::vector<std::string> listStaleTemp;
    // Where names pair by key (PairsByKey): the keys of this level, built at the first lookup.
    std::unordered_map<std::string, FileEntry*> indexFolded;
    bool bFoldIndexed = false;
    // Names of entries added one at a time (AddEntry).
    std::vector<std::unique_ptr<char[]>> listAddedNames;
    // A restore as of a date: where each entry is read from, and (in the root) from where.
    std::vector<std::uint16_t> listOrigin;
    std::vector<std::string> listOriginRoot;
};

// Defined here, where Extra is complete, as the unique_ptr to it requires.
CFolderTree::CFolderTree() = default;

CFolderTree::~CFolderTree() {
    // Subtrees wait in this list instead of on the call stack, so the stack used does not grow
    // with the depth of the tree.
    std::vector<std::unique_ptr<CFolderTree>> pending;
    auto take = [&pending](CFolderTree& tree) {
        for (auto& entry : tree.listEntry) {
            if (entry.pSubTree) {
                pending.push_back(std::move(entry.pSubTree));
            }
        }
    };
    take(*this);
    while (!pending.empty()) {
        std::unique_ptr<CFolderTree> tree = std::move(pending.back());
        // Popped before take() runs, since take() appends to the same vector; the slot is already
        // empty after the move.
        pending.pop_back();
        take(*tree);
    } // each tree is freed here with no subtree left in it
}

std::string CFolderTree::GetPath() const {
    const CFolderTree* root = this;
    std::size_t nLength = 0;
    // The first climb finds the root and adds up the length, one extra byte per name for a
    // separator.
    while (root->pParent) {
        nLength += root->strFolderName.size() + 1;
        root = root->pParent;
    }
    if (root == this) {
        return strPath;
    }
    std::vector<std::string_view> names;
    for (const CFolderTree* tree = this; tree != root; tree = tree->pParent) {
        names.push_back(tree->strFolderName);
    }
    std::string path;
    path.reserve(root->strPath.size() + nLength);
    path = root->strPath;
    // Names were gathered from the leaf upwards, so they are appended from the back. With 3 names,
    // i takes 2, 1, 0.
    for (std::size_t i = names.size(); i-- > 0;) {
        AppendName(path, names[i]);
    }
    return path;
}

void CFolderTree::ClearScan() {
    CFolderTree old;
    // The local tree dies at the end of the function, after the name blocks are released; freeing
    // entries never reads their names.
    old.listEntry.swap(listEntry); // freed without recursing
    pIndex.reset();
    pExtra.reset();
    pNames.reset();
    pLentNames.reset();
    nFileCount = 0;
    nStaleCount = 0;
    bUnreadable = false;
    nDevice = 0;
    nInode = 0;
}

CFolderTree::Extra& CFolderTree::Extras() {
    if (!pExtra) {
        pExtra = std::make_unique<Extra>();
    }
    return *pExtra;
}

FileEntry& CFolderTree::AddEntry(std::string_view name, bool bFolder) {
    auto block = std::make_unique<char[]>(EntryName::Cost(name.size()));
    FileEntry& entry = listEntry.emplace_back();
    entry.strName = EntryName::StoreName(block.get(), name);
    // Moving the pointer leaves the characters where they are, so entry.strName stays valid.
    Extras().listAddedNames.push_back(std::move(block));
    // The sorted positions cover only the earlier entries; the next lookup rebuilds them.
    pIndex.reset();
    if (bFolder) {
        entry.pSubTree = std::make_unique<CFolderTree>();
        entry.pSubTree->pParent = this;
        // Shares the entry's characters rather than copying them, so the block must outlive the
        // subtree's use of its name.
        entry.pSubTree->strFolderName = entry.strName;
    }
    return entry;
}

bool CFolderTree::LendsNames() const {
    // Names added by hand, or lent in turn, lie elsewhere.
    return pNames && !pLentNames && (!pExtra || pExtra->listAddedNames.empty());
}

std::uint16_t CFolderTree::OriginOf(std::size_t index) const {
    if (!pExtra || index >= pExtra->listOrigin.size()) {
        return 0;
    }
    return pExtra->listOrigin[index];
}

void CFolderTree::SetOrigin(std::size_t index, std::uint16_t nOrigin) {
    std::vector<std::uint16_t>& list = Extras().listOrigin;
    if (list.size() <= index) {
        // Grows to the whole level at once, with 0 for entries read from their own folder. With 5
        // entries, setting index 2 gives a list of 5.
        list.resize(listEntry.size() > index ? listEntry.size() : index + 1, 0);
    }
    list[index] = nOrigin;
}

std::vector<std::string>& CFolderTree::OriginRoots() {
    return Extras().listOriginRoot;
}

const std::vector<std::string>* CFolderTree::FindOriginRoots() const {
    return pExtra ? &pExtra->listOriginRoot : nullptr;
}

void CFolderTree::KeepEntries(const std::vector<bool>& keep) {
    std::size_t nOut = 0;
    for (std::size_t i = 0; i < listEntry.size(); ++i) {
        // Entries beyond the end of keep are kept.
        if (i < keep.size() && !keep[i]) {
            continue;
        }
        // Compacts in place: keep {true, false, true} moves entry 2 to slot 1 and leaves nOut at
        // 2.
        if (nOut != i) {
            listEntry[nOut] = std::move(listEntry[i]);
            if (pExtra && nOut < pExtra->listOrigin.size()) {
                // An entry past the end of the origin list counts as 0, which must overwrite the
                // origin of the dropped entry in that slot.
                pExtra->listOrigin[nOut] =
                    i < pExtra->listOrigin.size() ? pExtra->listOrigin[i] : std::uint16_t{0};
            }
        }
        ++nOut;
    }
    listEntry.resize(nOut);
    if (pExtra && pExtra->listOrigin.size() > nOut) {
        pExtra->listOrigin.resize(nOut);
    }
    pIndex.reset();
    if (pExtra) {
        // The map points into listEntry, where the slots now hold other entries or are gone.
        pExtra->indexFolded.clear();
        pExtra->bFoldIndexed = false;
    }
}

std::vector<std::string>& CFolderTree::StaleTemp() {
    return Extras().listStaleTemp;
}

const std::vector<std::string>* CFolderTree::FindStaleTemp() const {
    return pExtra ? &pExtra->listStaleTemp : nullptr;
}

int CFolderTree::CountUnreadable() const {
    int count = 0;
    ForEachFolder(*this, [&count](const CFolderTree& tree) { count += tree.bUnreadable ? 1 : 0; });
    return count;
}

std::vector<const CFolderTree*> CFolderTree::UnreadableFolders() const {
    // The order a stack of pending folders gives is that of a walk that lists each folder
    // as it leaves it, reversed.
    struct Pass : CIntoEveryFolder<const CFolderTree> {
        std::vector<const CFolderTree*> found;
        WalkStep Leave(CTreeWalk<const CFolderTree>& walk) {
            if (walk.Folder().bUnreadable) {
                found.push_back(&walk.Folder());
            }
            return WalkStep::Next;
        }
    } pass;
    CTreeWalk<const CFolderTree> walk(*this);
    walk.Run(pass);
    // With subfolders A and B, folders are left as A, B, root; reversed, that gives root, B, A.
    std::reverse(pass.found.begin(), pass.found.end());
    // The move is needed because found is a member of a local, which a plain return would copy.
    return std::move(pass.found);
}

void CFolderTree::BuildIndex() const {
    // An empty level keeps a null index, which Position reports as not found.
    if (pIndex || listEntry.empty()) {
        return;
    }
    auto index = std::make_unique<std::uint32_t[]>(listEntry.size());
    for (std::size_t i = 0; i < listEntry.size(); ++i) {
        index[i] = static_cast<std::uint32_t>(i);
    }
    // Stable, so that of equal names the first entry comes first and wins.
    std::stable_sort(index.get(), index.get() + listEntry.size(),
                     [this](std::uint32_t a, std::uint32_t b) {
                         return listEntry[a].strName.view() < listEntry[b].strName.view();
                     });
    pIndex = std::move(index);
}

std::size_t CFolderTree::Position(std::string_view name) const {
    BuildIndex();
    if (!pIndex) {
        return listEntry.size();
    }
    const std::uint32_t* begin = pIndex.get();
    const std::uint32_t* end = begin + listEntry.size();
    const std::uint32_t* it =
        std::lower_bound(begin, end, name, [this](std::uint32_t pos, std::string_view key) {
            return listEntry[pos].strName.view() < key;
        });
    // lower_bound gives the first name not less than the key, so equality is still checked. Names
    // b, a, a give the index 1, 2, 0, and "a" finds position 1.
    return it != end && listEntry[*it].strName.view() == name ? *it : listEntry.size();
}

const FileEntry* CFolderTree::FindName(std::string_view name) const {
    const std::size_t pos = Position(name);
    return pos < listEntry.size() ? &listEntry[pos] : nullptr;
}

FileEntry* CFolderTree::FindPaired(const RunContext& ctx, std::string_view name, TreeSide eSide,
                                   TreeSide eNameSide) {
    Extra& extra = Extras();
    if (!extra.bFoldIndexed) {
        extra.indexFolded.reserve(listEntry.size());
        for (auto& entry : listEntry) {
            // try_emplace leaves an existing key alone, so the first of several entries with one
            // key wins.
            extra.indexFolded.try_emplace(PairKey(ctx, entry.strName, eSide), &entry);
        }
        extra.bFoldIndexed = true;
    }
    // The probe's key is made for its own side, while the stored keys were made for eSide; eSide
    // must therefore be the same in every call on this tree.
    auto it = extra.indexFolded.find(PairKey(ctx, name, eNameSide));
    return it == extra.indexFolded.end() ? nullptr : it->second;
}
