/*
 * Turns the bytes of a catalogue file into a sorted list and answers lookups by binary search.
 * Load reads the file and hands its bytes to LoadBytes, which keeps them, checks header and tables
 * through CWords and builds the list that Find searches. The entries are views into the kept
 * bytes, so both must change together. Until a load has succeeded, lookups find nothing.
 */
#include "platform/MessageCatalogue.h"

#include "platform/AtomicFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint32_t kMagic = 0x950412de;
constexpr std::uint32_t kMagicSwapped = 0xde120495;

// Reverses the four bytes: 0x1c000000 becomes 0x0000001c, so a 28 written in the other byte order
// reads as 28.
std::uint32_t Swap(std::uint32_t value) {
    return ((value & 0xffu) << 24) | ((value & 0xff00u) << 8) | ((value >> 8) & 0xff00u) |
           (value >> 24);
}

// The words of the file in either byte order, every read checked against its size.
class CWords {
public:
    CWords(const std::string& data, bool bSwapped) : strData(data), bSwap(bSwapped) {}

    bool Read(std::size_t nOffset, std::uint32_t& value) const {
        // The offset is compared first because the unsigned subtraction would wrap to a huge
        // remainder for an offset past the end.
        if (nOffset > strData.size() || strData.size() - nOffset < 4) {
            return false;
        }
        std::memcpy(&value, strData.data() + nOffset, 4);
        value = bSwap ? Swap(value) : value;
        return true;
    }

    // The string of a table entry: its length and offset, and the NUL that ends it.
    bool String(std::size_t nEntry, std::string_view& text) const {
        std::uint32_t nLength = 0;
        std::uint32_t nOffset = 0;
        // The remainder must exceed nLength to leave a byte for the NUL: in 100 bytes, offset 95
        // with length 4 ends at byte 99, while length 5 is refused.
        if (!Read(nEntry, nLength) || !Read(nEntry + 4, nOffset) || nOffset > strData.size() ||
            strData.size() - nOffset <= nLength || strData[nOffset + nLength] != '\0') {
            return false;
        }
        text = std::string_view(strData.data() + nOffset, nLength);
        return true;
    }

private:
    const std::string& strData;
    bool bSwap;
};

bool Fail(std::string* pError, const std::string& why) {
    if (pError) {
        *pError = why;
    }
    return false;
}

} // namespace

bool CMessageCatalogue::Load(const std::string& strPath, std::string* pError) {
    FsResultOr<std::string> read = ReadWholeFile(strPath);
    // A failed read returns before LoadBytes, so entries loaded earlier stay; bytes that fail the
    // checks leave the catalogue empty.
    if (!read) {
        return Fail(pError, read.Result().Message());
    }
    std::string error;
    if (!LoadBytes(std::move(*read), &error)) {
        return Fail(pError, strPath + ": " + error);
    }
    return true;
}

bool CMessageCatalogue::LoadBytes(std::string bytes, std::string* pError) {
    strData = std::move(bytes);
    // The old entries point into the bytes just replaced, so they must go before a check can
    // return.
    entries.clear();
    std::uint32_t nMagic = 0;
    if (strData.size() < 28) {
        return Fail(pError, "too short for a message catalogue");
    }
    std::memcpy(&nMagic, strData.data(), 4);
    if (nMagic != kMagic && nMagic != kMagicSwapped) {
        return Fail(pError, "not a message catalogue");
    }
    const CWords words(strData, nMagic == kMagicSwapped);
    std::uint32_t nRevision = 0;
    std::uint32_t nCount = 0;
    std::uint32_t nSources = 0;
    std::uint32_t nTranslations = 0;
    // The results need no check: the last of these words ends at byte 20, and at least 28 bytes
    // are there.
    words.Read(4, nRevision);
    words.Read(8, nCount);
    words.Read(12, nSources);
    words.Read(16, nTranslations);
    if ((nRevision >> 16) > 1) {
        return Fail(pError, "unknown catalogue revision");
    }
    // Each entry takes 8 bytes in each table: a count beyond the file is a broken file.
    if (nCount > strData.size() / 16) {
        return Fail(pError, "broken catalogue");
    }
    std::vector<Entry> read;
    read.reserve(nCount);
    for (std::uint32_t i = 0; i < nCount; ++i) {
        std::string_view source;
        std::string_view translation;
        const std::size_t nEntry = std::size_t{8} * i;
        if (!words.String(std::size_t{nSources} + nEntry, source) ||
            !words.String(std::size_t{nTranslations} + nEntry, translation)) {
            entries.clear();
            return Fail(pError, "broken catalogue");
        }
        // Without its empty translations the list lets Find answer nullptr for an untranslated
        // text, not an empty string.
        if (!source.empty() && !translation.empty()) {
            read.push_back({source, translation.data()});
        }
    }
    // Find's binary search needs this order; the order in the file is not relied on.
    std::sort(read.begin(), read.end(),
              [](const Entry& a, const Entry& b) { return a.source < b.source; });
    entries = std::move(read);
    return true;
}

const char* CMessageCatalogue::Find(std::string_view strSource) const {
    const auto it = std::lower_bound(
        entries.begin(), entries.end(), strSource,
        [](const Entry& entry, std::string_view key) { return entry.source < key; });
    return it != entries.end() && it->source == strSource ? it->translation : nullptr;
}
