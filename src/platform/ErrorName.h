#pragma once

#include <string>

// The symbolic name of an errno value, as <errno.h> spells it ("EACCES"), for output that
// scripts read: unlike the error text it does not change with the user's language. A value
// without a name gives "E" and its number ("E4095").
std::string ErrorCodeName(int code);
