#pragma once

#include <Qt>

#include <functional>

// The modifier keys held at this moment. Tests replace the source: a click on a push button
// carries no modifiers of its own, and the offscreen platform has no keyboard to ask.
using ModifiersHook = std::function<Qt::KeyboardModifiers()>;

// Returns the hook it replaces; an empty hook asks the window system again.
ModifiersHook SetModifiersHook(ModifiersHook hook);

Qt::KeyboardModifiers CurrentModifiers();
