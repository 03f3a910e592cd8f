#pragma once

// Registers the program's resources (help pages, icon). They live in a static library, whose
// initialiser the linker drops unless something names it. Safe to call more than once.
void InitQuillfenResources();
