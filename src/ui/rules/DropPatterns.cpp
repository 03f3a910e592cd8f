/*
 * Turns a dropped path into the new texts of the source and target fields. ApplyDroppedPath splits
 * a file's path at its last separator and passes the name to BuildPattern, which shapes it by the
 * modifier keys. The bSet flags tell the caller which fields to change; the others keep their
 * texts.
 */
#include "ui/rules/DropPatterns.h"

#include "platform/Utf8.h"
#include "ui/rules/PathButtons.h"

std::string BuildPattern(std::string_view current, std::string_view name, DropKeys keys) {
    // For "a.tar.gz", Shift gives "*.gz", Alt gives "a.tar.*", and both give "a*.*".
    const std::size_t dot = name.rfind('.');
    std::string pattern;
    if (keys.bShift && keys.bAlt) {
        // The length comes from Utf8, so a first character of several bytes is not cut apart.
        pattern.assign(name.substr(0, Utf8::CharLength(name, 0)));
        pattern += "*.*";
    } else if (keys.bShift) {
        pattern = "*.";
        if (dot != std::string_view::npos) {
            pattern += name.substr(dot + 1);
        }
    } else if (keys.bAlt) {
        pattern.assign(dot != std::string_view::npos ? name.substr(0, dot) : name);
        pattern += ".*";
    } else {
        pattern.assign(name);
    }
    if (keys.bControl) {
        std::string joined(current);
        joined += ' ';
        joined += pattern;
        return joined;
    }
    return pattern;
}

bool LastPathComponent(std::string_view path, std::string& name) {
    const int slash = FindLastBackslash(path, static_cast<int>(path.size()));
    if (slash < 0) {
        return false;
    }
    // A path that ends in the separator gives an empty name and still returns true.
    name.assign(path.substr(static_cast<std::size_t>(slash) + 1));
    return true;
}

DroppedSource ApplyDroppedPath(bool bFolder, std::string_view path, std::string_view target,
                               DropKeys keys) {
    DroppedSource result;
    if (bFolder) {
        result.bSetSource = true;
        result.strSource.assign(path);
        return result;
    }
    const int slash = FindLastBackslash(path, static_cast<int>(path.size()));
    if (slash < 0) {
        return result;
    }
    result.bSetSource = true;
    // The folder of a file in the root is the root itself, not an empty text.
    result.strSource.assign(slash == 0 ? std::string_view("/") : path.substr(0, slash));
    result.bSetTarget = true;
    // "/home/a.txt" gives the source "/home" and, without keys, the target "a.txt". The old target
    // text matters only with Control.
    result.strTarget = BuildPattern(target, path.substr(static_cast<std::size_t>(slash) + 1), keys);
    return result;
}
