#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// The user's regional forms of a date and a time. The window hands in one that follows the
// desktop's locale; the command-line runner uses CStrftimeLocaleFormat.
class ILocaleFormat {
public:
    virtual ~ILocaleFormat() = default;
    // The short date form, with the user's own customisation.
    virtual std::string FormatShortDate(const std::tm& time) const = 0;
    // The time form, with the user's own customisation.
    virtual std::string FormatShortTime(const std::tm& time) const = 0;
    // The locale's built-in time form, ignoring the user's customisation. Where the two
    // cannot be told apart, it is the same as FormatShortTime.
    virtual std::string FormatBuiltInTime(const std::tm& time) const {
        return FormatShortTime(time);
    }
};

// The C library's forms of the current LC_TIME locale: %x and %X.
class CStrftimeLocaleFormat final : public ILocaleFormat {
public:
    std::string FormatShortDate(const std::tm& time) const override;
    std::string FormatShortTime(const std::tm& time) const override;
};

// strftime into a text of any length; empty when the form yields nothing.
std::string FormatTm(const char* format, const std::tm& time);

// Local broken-down time of tmLast (seconds since 1970, UTC); false when it has none, which
// is so for every negative value.
bool ToLocalTime(std::int64_t tmLast, std::tm& local);

// "date time": the short date, one space, the built-in time form. Empty for a negative value.
std::string FormatDateTime(std::int64_t tmLast, const ILocaleFormat& format);
// The short date alone.
std::string FormatDate(std::int64_t tmLast, const ILocaleFormat& format);
// The time alone, in the user's own form.
std::string FormatTime(std::int64_t tmLast, const ILocaleFormat& format);

// The name of a run's versions folder: its local time as "YYYY-MM-DD HHMMSS" (no ':', which
// FAT and exFAT cannot hold). Empty for a negative value.
std::string FormatRunFolderName(std::int64_t tmRun);
// Reads a local date and time back: "YYYY-MM-DD HHMMSS" (a run folder's name), or
// "YYYY-MM-DD HH:MM" with ":SS" optional (what a user types). False on anything else.
bool ParseLocalDateTime(const std::string& text, std::int64_t& out);
