#pragma once

#include <QDBusConnection>
#include <QString>

// The id of the program's desktop file (res/desktop), by which notification servers find its
// name and icon.
inline constexpr const char* DESKTOP_FILE_ID = "org.quillfen.Quillfen";

// Posts a desktop notification (org.freedesktop.Notifications) with the program's name as its
// title. The call does not wait for the notification server; without a session bus or a server
// nothing is shown and nothing is reported.
void PostDesktopNotification(const QDBusConnection& bus, const QString& strBody);
