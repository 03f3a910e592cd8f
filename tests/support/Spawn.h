#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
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

struct CommandResult {
    int nExit = -1;
    std::string strOutput; // standard output and standard error together
};

// Runs argv (argv[0] found on PATH) with no input and waits for it; its output goes through
// outputFile. env: the child's whole environment (empty: this process's).
inline CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& outputFile,
                                std::vector<std::string> env = {}) {
    std::vector<std::string> args = argv;
    std::vector<char*> cargv = CStringList(args);
    std::vector<char*> cenv = CStringList(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    CommandResult result;
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(),
                                env.empty() ? environ : cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        result.strOutput = argv[0] + ": cannot start";
        return result;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        result.nExit = WEXITSTATUS(status);
    }
    std::ifstream in(outputFile, std::ios::binary);
    result.strOutput.assign(std::istreambuf_iterator<char>(in), {});
    return result;
}

// Whether name is a program on PATH (or in the system's sbin folders).
inline bool HasProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = std::string(path ? path : "") + ":/usr/sbin:/sbin";
    std::size_t pos = 0;
    while (pos <= dirs.size()) {
        std::size_t end = dirs.find(':', pos);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        const std::string candidate = dirs.substr(pos, end - pos) + "/" + name;
        if (end > pos && ::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        pos = end + 1;
    }
    return false;
}
