#include "model/BackupCondition.h"

void BackupCondition::CopyFrom(const BackupCondition& source) {
    if (&source == this) {
        return;
    }
    // std::string copies are deep, so the texts share no buffer with source.
    strName = source.strName;
    tmLast = source.tmLast;
    strFrom = source.strFrom;
    strTo = source.strTo;
    strTarget = source.strTarget;
    strExclude = source.strExclude;
    bSync = source.bSync;
    bSubFolder = source.bSubFolder;
    nGroup = source.nGroup;
    strToDrive = source.strToDrive;
    idInFile = source.idInFile;
}
