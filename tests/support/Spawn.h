#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// An argument or environment list as exec takes it: the strings' own characters, then a null.
// The strings must outlive the list.
inline std::vector<char*> CStringList(std::vector<std::string>& strings) {
    std::vector<char*> list;
    for (std::string& text : strings) {
        list.push_back(text.data());
    }
    list.push_back(nullptr);
    return list;
}

// Starts argv (argv[0] found on PATH) with this process's environment and its standard output
// and error on /dev/null; fd3, when given, becomes the child's descriptor 3. The child, or -1
// when it could not start.
inline pid_t SpawnSilently(std::vector<std::string> argv, int fd3 = -1) {
    std::vector<char*> args = CStringList(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (fd3 >= 0) {
        posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    }
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}
