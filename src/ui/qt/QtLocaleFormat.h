#pragma once

#include "platform/DateTimeText.h"

// Date and time forms of the desktop's locale (QLocale::system()), asked anew on every call
// so that a change of the regional settings shows at the next repaint.
class CQtLocaleFormat final : public ILocaleFormat {
public:
    std::string FormatShortDate(const std::tm& time) const override;
    std::string FormatShortTime(const std::tm& time) const override;
    // The locale's own form, without what the user customised.
    std::string FormatBuiltInTime(const std::tm& time) const override;

    // The one the windows share.
    static const CQtLocaleFormat& Instance();
};
