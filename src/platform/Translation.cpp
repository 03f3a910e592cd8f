/*
 * Looks texts up in one catalogue shared by the whole process and falls back to the source text
 * when there is no catalogue or no entry. The catalogue is swapped without a lock, so
 * SetActiveCatalogue must not run while another thread is in Tr. FormatText does not touch the
 * catalogue; it fills a pattern the caller has already translated.
 */
#include "platform/Translation.h"

#include "platform/MessageCatalogue.h"

#include <memory>

namespace {

std::unique_ptr<const CMessageCatalogue>& ActiveCatalogue() {
    static std::unique_ptr<const CMessageCatalogue> catalogue;
    return catalogue;
}

} // namespace

void SetActiveCatalogue(std::unique_ptr<const CMessageCatalogue> catalogue) {
    ActiveCatalogue() = std::move(catalogue);
}

const char* Tr(const char* pszSource) {
    const std::unique_ptr<const CMessageCatalogue>& catalogue = ActiveCatalogue();
    if (!catalogue || !pszSource) {
        return pszSource;
    }
    const char* translation = catalogue->Find(pszSource);
    return translation ? translation : pszSource;
}

std::string_view Tr(std::string_view source) {
    const std::unique_ptr<const CMessageCatalogue>& catalogue = ActiveCatalogue();
    const char* translation = catalogue ? catalogue->Find(source) : nullptr;
    return translation ? std::string_view(translation) : source;
}

std::string FormatText(std::string_view strPattern, std::initializer_list<std::string_view> args) {
    std::string text;
    text.reserve(strPattern.size());
    for (std::size_t i = 0; i < strPattern.size(); ++i) {
        const char c = strPattern[i];
        if (c != '%' || i + 1 >= strPattern.size()) {
            text += c;
            continue;
        }
        const char next = strPattern[i + 1];
        if (next == '%') {
            text += '%';
            ++i;
        } else if (next >= '1' && next <= '9' &&
                   static_cast<std::size_t>(next - '1') < args.size()) {
            // The argument is copied without being scanned, so a "%1" inside it stays literal. In
            // "%2/%1", '2' - '1' = 1 picks the second argument.
            text += *(args.begin() + (next - '1'));
            ++i;
        } else {
            text += c;
        }
    }
    return text;
}
