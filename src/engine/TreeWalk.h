#pragma once

#include "platform/Paths.h"

#include <cassert>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The one walk over a tree that every pass uses: depth first, each folder's entries in their
// order, with a stack of its own (a tree thousands of folders deep must not exhaust the
// machine's) and, where asked for, the path of the folder it is in. A pass is a visitor whose
// callbacks the walk's loop calls directly (templates, nothing per entry but the call):
//
//   WalkStep Enter(Walk&)            optional: the folder on top was just gone into (the root
//                                    first); its entries follow, unless this says Skip
//   WalkStep Visit(Walk&, Entry&)    every entry of the folder on top, in order; a folder is
//                                    gone into only when its visit calls walk.Into(entry, ...)
//   WalkStep Leave(Walk&)            optional: the entries of the folder on top are done; it
//                                    is left when this returns (the root last)
//
// Each folder on the stack carries a Level: the pass's own state for it (the other tree of a
// pair, the log node being filled, the folder's open handles). Stop ends the walk at once:
// Run returns false, and the folders still open are not left (no Leave for them).

// How the walk goes on after a callback.
enum class WalkStep : unsigned char {
    Next, // on with the folder's entries, or the next entry
    Skip, // from Enter: none of this folder's entries is visited; it is left at once
    Stop, // the walk ends now
};

// Which paths the walk keeps: none, the tree's own, or the tree's and the other side's of a
// pair (the destination's names may be spelt differently).
enum class WalkPaths : unsigned char { None, One, Two };

// How a tree is laid out: its entries, an entry's subtree (null for a file) and its name.
// Specialised beside each tree type.
template <class Tree> struct TreeShape;

// The pass state of a walk that keeps none per folder.
struct NoLevel {};

template <class Tree, class Level = NoLevel, WalkPaths ePaths = WalkPaths::None> class CTreeWalk {
public:
    using Shape = TreeShape<Tree>;
    using Entry = typename Shape::Entry;

    struct Frame {
        Tree* pTree = nullptr;
        Entry* pEntry = nullptr; // the folder's entry in the folder above; null at the root
        std::size_t nNext = 0;   // the entry visited next
        std::size_t nPath = 0;   // the paths' lengths before this folder's name was added
        std::size_t nOtherPath = 0;
        Level level;
    };

    // The paths are the root's; without WalkPaths they are not kept.
    explicit CTreeWalk(Tree& root, Level level = {}, std::string path = {},
                       std::string otherPath = {})
        : m_path(std::move(path)), m_otherPath(std::move(otherPath)) {
        m_stack.push_back(
            Frame{&root, nullptr, 0, m_path.size(), m_otherPath.size(), std::move(level)});
    }

    // Walks the whole tree; false when a callback stopped it.
    template <class Visitor> bool Run(Visitor& visitor) {
        if (!EnterTop(visitor)) {
            return false;
        }
        while (!m_stack.empty()) {
            Frame& frame = m_stack.back();
            auto& entries = Shape::Entries(*frame.pTree);
            if (frame.nNext >= entries.size()) {
                if (!LeaveTop(visitor)) {
                    return false;
                }
                continue;
            }
            Entry& entry = entries[frame.nNext++];
            if (visitor.Visit(*this, entry) == WalkStep::Stop) {
                return false;
            }
            if (m_into && !GoInto(visitor)) {
                return false;
            }
        }
        return true;
    }

    // From Visit: go into entry's subtree once the visit returns, with level as its state;
    // on a pair, otherName is its name on the other side.
    void Into(Entry& entry, Level level, std::string_view otherName = {}) {
        assert(!m_into && Shape::SubTree(entry));
        m_into.emplace(Frame{Shape::SubTree(entry), &entry, 0, 0, 0, std::move(level)});
        if constexpr (ePaths == WalkPaths::Two) {
            m_intoOther.assign(otherName);
        }
    }

    // The folder on top, its state and the frame around them.
    Tree& Folder() const { return *m_stack.back().pTree; }
    Level& Top() { return m_stack.back().level; }
    Frame& TopFrame() { return m_stack.back(); }
    // The folder's entry in the folder above (null at the root).
    Entry* FolderEntry() const { return m_stack.back().pEntry; }
    // The folder above the one on top, null at the root.
    Frame* Parent() { return m_stack.size() > 1 ? &m_stack[m_stack.size() - 2] : nullptr; }
    // Folders on the stack: 1 at the root.
    std::size_t Depth() const { return m_stack.size(); }
    // During Visit: the entry's position among its folder's entries.
    std::size_t Index() const { return m_stack.back().nNext - 1; }
    // The paths of the folder on top (during Visit, the folder that holds the entry).
    const std::string& Path() const {
        static_assert(ePaths != WalkPaths::None, "the walk keeps no path");
        return m_path;
    }
    const std::string& OtherPath() const {
        static_assert(ePaths == WalkPaths::Two, "the walk keeps no other path");
        return m_otherPath;
    }

private:
    template <class Visitor> bool EnterTop(Visitor& visitor) {
        if constexpr (requires { visitor.Enter(*this); }) {
            const WalkStep step = visitor.Enter(*this);
            if (step == WalkStep::Stop) {
                return false;
            }
            if (step == WalkStep::Skip) {
                m_stack.back().nNext = Shape::Entries(*m_stack.back().pTree).size();
            }
        }
        return true;
    }

    template <class Visitor> bool LeaveTop(Visitor& visitor) {
        if constexpr (requires { visitor.Leave(*this); }) {
            if (visitor.Leave(*this) == WalkStep::Stop) {
                return false;
            }
        }
        const Frame& done = m_stack.back();
        if constexpr (ePaths != WalkPaths::None) {
            m_path.resize(done.nPath);
        }
        if constexpr (ePaths == WalkPaths::Two) {
            m_otherPath.resize(done.nOtherPath);
        }
        m_stack.pop_back();
        return true;
    }

    template <class Visitor> bool GoInto(Visitor& visitor) {
        Frame frame = std::move(*m_into);
        m_into.reset();
        frame.nPath = m_path.size();
        frame.nOtherPath = m_otherPath.size();
        if constexpr (ePaths != WalkPaths::None) {
            AppendName(m_path, Shape::Name(*frame.pEntry));
        }
        if constexpr (ePaths == WalkPaths::Two) {
            AppendName(m_otherPath, m_intoOther);
        }
        m_stack.push_back(std::move(frame));
        return EnterTop(visitor);
    }

    std::vector<Frame> m_stack;
    std::optional<Frame> m_into; // the folder a visit asked to go into
    std::string m_intoOther;     // and its name on the other side
    std::string m_path;
    std::string m_otherPath;
};

// The visit of a pass that goes into every folder and does nothing else with an entry: its
// work is done as the walk enters or leaves each folder.
template <class Tree> struct CIntoEveryFolder {
    static WalkStep Visit(CTreeWalk<Tree>& walk, typename TreeShape<Tree>::Entry& entry) {
        if (TreeShape<Tree>::SubTree(entry)) {
            walk.Into(entry, {});
        }
        return WalkStep::Next;
    }
};

// Calls fn(folder) for the root and every folder below it, each before its subfolders.
template <class Tree, class Fn> void ForEachFolder(Tree& root, Fn&& fn) {
    struct Pass : CIntoEveryFolder<Tree> {
        explicit Pass(Fn& function) : fn(function) {}
        Fn& fn;
        WalkStep Enter(CTreeWalk<Tree>& walk) {
            fn(walk.Folder());
            return WalkStep::Next;
        }
    } pass{fn};
    CTreeWalk<Tree> walk(root);
    walk.Run(pass);
}

// Calls fn(folder, entry) for every entry of root and below in the walk's order: a folder's
// entry, then what it holds.
template <class Tree, class Fn> void ForEachEntry(Tree& root, Fn&& fn) {
    struct Pass {
        Fn& fn;
        WalkStep Visit(CTreeWalk<Tree>& walk, typename TreeShape<Tree>::Entry& entry) {
            fn(walk.Folder(), entry);
            if (TreeShape<Tree>::SubTree(entry)) {
                walk.Into(entry, {});
            }
            return WalkStep::Next;
        }
    } pass{fn};
    CTreeWalk<Tree> walk(root);
    walk.Run(pass);
}
