#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

// Sets TZ for the life of the object (a POSIX rule such as "UTC" or "JST-9" needs no time
// zone data) and puts back what was there.
class CScopedTimeZone {
public:
    explicit CScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) {
            strOld = old;
            bHadOld = true;
        }
        setenv("TZ", tz, 1);
        tzset();
    }
    ~CScopedTimeZone() {
        if (bHadOld) {
            setenv("TZ", strOld.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    CScopedTimeZone(const CScopedTimeZone&) = delete;
    CScopedTimeZone& operator=(const CScopedTimeZone&) = delete;

private:
    std::string strOld;
    bool bHadOld = false;
};
