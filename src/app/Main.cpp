/*
 * Calls KeepLargeBlocksApart before the application object exists, then returns Run's exit code.
 */
#include "BackupApp.h"
#include "platform/ProcessMemory.h"

int main(int argc, char** argv) {
    KeepLargeBlocksApart();
    CBackupApp theApp(argc, argv);
    return theApp.Run();
}
