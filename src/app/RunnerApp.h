#pragma once

#include <string>
#include <vector>

// quillfen-run from its arguments (those after the program's name) to its exit code: the usage
// text, the version, the settings file found, locked and read, the conditions listed or chosen
// and run. Everything but the end of the run's record, which the caller writes whichever way
// this returns (RunRecord().End).
int RunFromCommandLine(const std::vector<std::string>& args);
