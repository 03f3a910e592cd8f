/*
 * Builds a single Notify method call and queues it on the caller's bus connection, dropping the
 * reply.
 */
#include "ui/qt/DesktopNotification.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

void PostDesktopNotification(const QDBusConnection& bus, const QString& strBody) {
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(DESKTOP_FILE_ID));
    // Order and types must match Notify's signature: 0u is unsigned and replaces no earlier
    // notification, the empty list offers no actions, and -1 leaves the timeout to the server.
    call << QStringLiteral("Quillfen") << 0u << QStringLiteral("quillfen")
         << QStringLiteral("Quillfen") << strBody << QStringList() << hints << -1;
    // Asynchronous: a slow or missing server never holds up the window.
    bus.asyncCall(call);
}
