#include "platform/DateTimeText.h"

#include <limits>
#include <vector>

std::string FormatTm(const char* format, const std::tm& time) {
    // strftime gives 0 both for "did not fit" and for an empty result, so grow a few times
    // and then take the result as empty.
    for (std::size_t size = 64; size <= 4096; size *= 4) {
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
