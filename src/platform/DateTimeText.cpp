/*
 * Turns seconds since 1970 into local date and time text, and typed or folder-name text back into
 * seconds. The formatting functions that take a time in seconds pass it through ToLocalTime first
 * and give an empty text when it refuses the value. Regional forms then come from the
 * ILocaleFormat handed in, while a run folder's name uses a fixed pattern that ParseLocalDateTime
 * can read back. Both directions work in the process's local time zone.
 */
#include "platform/DateTimeText.h"

#include <limits>
#include <vector>

std::string FormatTm(const char* format, const std::tm& time) {
    // strftime gives 0 both for "did not fit" and for an empty result, so grow a few times
    // and then take the result as empty.
    for (std::size_t size = 64; size <= 4096; size *= 4) {
        // The sizes tried are 64, 256, 1024 and 4096 bytes.
        std::vector<char> buffer(size);
        const std::size_t length = std::strftime(buffer.data(), buffer.size(), format, &time);
        if (length > 0) {
            return std::string(buffer.data(), length);
        }
    }
    return {};
}

std::string CStrftimeLocaleFormat::FormatShortDate(const std::tm& time) const {
    return FormatTm("%x", time);
}

std::string CStrftimeLocaleFormat::FormatShortTime(const std::tm& time) const {
    return FormatTm("%X", time);
}

bool ToLocalTime(std::int64_t tmLast, std::tm& local) {
    if (tmLast < 0) {
        return false;
    }
    // tmLast is not negative here, so the unsigned comparison keeps its value. Where time_t is
    // narrower than 64 bits, the cast below would otherwise cut a large value.
    if (static_cast<std::uint64_t>(tmLast) >
        static_cast<std::uint64_t>(std::numeric_limits<std::time_t>::max())) {
        return false;
    }
    const std::time_t value = static_cast<std::time_t>(tmLast);
    return localtime_r(&value, &local) != nullptr;
}

std::string FormatDateTime(std::int64_t tmLast, const ILocaleFormat& format) {
    std::tm local{};
    if (!ToLocalTime(tmLast, local)) {
        return {};
    }
    return format.FormatShortDate(local) + " " + format.FormatBuiltInTime(local);
}

std::string FormatDate(std::int64_t tmLast, const ILocaleFormat& format) {
    std::tm local{};
    if (!ToLocalTime(tmLast, local)) {
        return {};
    }
    return format.FormatShortDate(local);
}

std::string FormatTime(std::int64_t tmLast, const ILocaleFormat& format) {
    std::tm local{};
    if (!ToLocalTime(tmLast, local)) {
        return {};
    }
    return format.FormatShortTime(local);
}

std::string FormatRunFolderName(std::int64_t tmRun) {
    std::tm local{};
    if (!ToLocalTime(tmRun, local)) {
        return {};
    }
    return FormatTm("%Y-%m-%d %H%M%S", local);
}

namespace {

// Reads exactly n digits at text[pos].
bool ReadDigits(const std::string& text, std::size_t pos, std::size_t n, int& out) {
    if (pos + n > text.size()) {
        return false;
    }
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        // With n at most 4 in the calls here, the value stays below 10000 and cannot overflow.
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

bool ParseLocalDateTime(const std::string& text, std::int64_t& out) {
    int nYear = 0;
    int nMonth = 0;
    int nDay = 0;
    int nHour = 0;
    int nMinute = 0;
    int nSecond = 0;
    // The order matters: the length test comes before text[4], text[7] and text[10] are looked at,
    // and ReadDigits checks its own range for the hour.
    if (!ReadDigits(text, 0, 4, nYear) || text.size() < 11 || text[4] != '-' ||
        !ReadDigits(text, 5, 2, nMonth) || text[7] != '-' || !ReadDigits(text, 8, 2, nDay) ||
        text[10] != ' ' || !ReadDigits(text, 11, 2, nHour)) {
        return false;
    }
    // The length picks the form, so the fixed positions below exist: "2024-03-05 140709" has 17
    // characters, "2024-03-05 14:07" has 16. Any other length leaves bRead false.
    bool bRead = false;
    if (text.size() == 17) { // HHMMSS
        bRead = ReadDigits(text, 13, 2, nMinute) && ReadDigits(text, 15, 2, nSecond);
    } else if (text.size() == 16 || text.size() == 19) { // HH:MM or HH:MM:SS
        bRead = text[13] == ':' && ReadDigits(text, 14, 2, nMinute) &&
                (text.size() == 16 || (text[16] == ':' && ReadDigits(text, 17, 2, nSecond)));
    }
    // Second 60 passes as a leap second; mktime carries it into the next minute.
    if (!bRead || nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > 31 || nHour > 23 ||
        nMinute > 59 || nSecond > 60) {
        return false;
    }
    std::tm local{};
    local.tm_year = nYear - 1900;
    local.tm_mon = nMonth - 1;
    local.tm_mday = nDay;
    local.tm_hour = nHour;
    local.tm_min = nMinute;
    local.tm_sec = nSecond;
    // A negative tm_isdst lets mktime work out whether summer time applies on that date.
    local.tm_isdst = -1;
    const std::time_t value = std::mktime(&local);
    // mktime moves an impossible day on instead of failing: 2023-02-31 becomes 3 March, so tm_mday
    // comes back as 3, not 31.
    if (value == static_cast<std::time_t>(-1) || local.tm_mday != nDay) {
        return false; // no such day (31 February)
    }
    // out is written only here, so a refused text leaves the caller's value alone.
    out = static_cast<std::int64_t>(value);
    return true;
}
