#pragma once

#include "app/RunnerOptions.h"
#include "model/Settings.h"

#include <string>
#include <vector>

class CJsonReporter;

// Runs the selected conditions of settings, read from strSettingsPath with its lock held, as
// the options say: the output of the run (terminal, JSON, plan, log), its failures on standard
// error, the times written back after a backup, and the record of the run. Returns the exit
// code. pJson: the --json events, or null.
int RunConditions(const RunnerOptions& options, const std::string& strSettingsPath,
                  CSettings& settings, const std::vector<const BackupCondition*>& selected,
                  CJsonReporter* pJson);
