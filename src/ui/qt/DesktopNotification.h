#pragma once

#include <QDBusConnection>
#include <QString>

// Posts a desktop notification (org.freedesktop.Notifications) with the program's name as its
// title. The call does not wait for the notification server; without a session bus or a server
// nothing is shown and nothing is reported.
void PostDesktopNotification(const QDBusConnection& bus, const QString& strBody);
