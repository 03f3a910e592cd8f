/*
 * Translates window texts through one replaceable function, and returns the source text while none
 * is set.
 */
#include "ui/rules/WindowTexts.h"

namespace {

WindowTextLookup& Lookup() {
    static WindowTextLookup lookup = nullptr;
    return lookup;
}

} // namespace

void SetWindowTextLookup(WindowTextLookup lookup) {
    Lookup() = lookup;
}

std::string WindowTextOf(const char* pszSource) {
    return Lookup() ? Lookup()(pszSource) : std::string(pszSource);
}
