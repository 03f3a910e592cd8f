#include "BackupApp.h"

int main(int argc, char** argv) {
    CBackupApp theApp(argc, argv);
    return theApp.Run();
}
