#include "ui/qt/QtLocaleFormat.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <algorithm>

static QDate ToDate(const std::tm& time) {
    return QDate(time.tm_year + 1900, time.tm_mon + 1, time.tm_mday);
}

static QTime ToTime(const std::tm& time) {
    // A leap second shows as the last second of its minute.
    return QTime(time.tm_hour, time.tm_min, std::min(time.tm_sec, 59));
}

std::string CQtLocaleFormat::FormatShortDate(const std::tm& time) const {
    return QLocale::system().toString(ToDate(time), QLocale::ShortFormat).toStdString();
}

std::string CQtLocaleFormat::FormatShortTime(const std::tm& time) const {
    return QLocale::system().toString(ToTime(time), QLocale::ShortFormat).toStdString();
}

std::string CQtLocaleFormat::FormatBuiltInTime(const std::tm& time) const {
    // A locale made from the system locale's name has its built-in forms only.
    const QLocale builtIn(QLocale::system().name());
    return builtIn.toString(ToTime(time), QLocale::ShortFormat).toStdString();
}

const CQtLocaleFormat& CQtLocaleFormat::Instance() {
    static const CQtLocaleFormat format;
    return format;
}
