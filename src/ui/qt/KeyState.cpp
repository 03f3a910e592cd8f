/*
 * Reads the held modifier keys through one shared, replaceable hook.
 */
#include "ui/qt/KeyState.h"

#include <QGuiApplication>

#include <utility>

namespace {
ModifiersHook& Hook() {
    static ModifiersHook hook;
    return hook;
}
} // namespace

ModifiersHook SetModifiersHook(ModifiersHook hook) {
    return std::exchange(Hook(), std::move(hook));
}

Qt::KeyboardModifiers CurrentModifiers() {
    if (Hook()) {
        return Hook()();
    }
    // Queries the keyboard now; keyboardModifiers() would only reflect events already received.
    return QGuiApplication::queryKeyboardModifiers();
}
