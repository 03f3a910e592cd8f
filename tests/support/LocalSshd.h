#pragma once

// A real sshd for tests: /usr/sbin/sshd listening on 127.0.0.1 only, on a free port, with host
// keys and an authorized key of its own for the current user, public keys only, no PAM, SFTP
// by internal-sftp. Beside it a HOME for the client side whose ~/.ssh/config names the server
// (Host quillfen-test: HostName, Port, User, IdentityFile, UserKnownHostsFile) and whose
// known_hosts holds the server's host key, checked strictly. The server sees the whole file
// system; ServerFolder() is the test's folder on it. Otherwise sshd's defaults hold, as on a
// server the user does not run (MaxSessions 10 channels a connection, MaxStartups 10:30:100).
//
// The bad cases are one call each: a wrong, missing or other-type host key (WriteKnownHosts),
// a refused login (RefuseLogin), every session dropped mid-run (DropSessions, Stop, then
// Restart on the same port) and a small file system on the server (MountSmallFolder).
// Start() fails with the reason when this machine lacks sshd or ssh-keygen.

#include "Spawn.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <pwd.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace localsshd {

// The Host of the client's ~/.ssh/config that names the server.
inline constexpr const char* kHostAlias = "quillfen-test";

// What the client's known_hosts says about the server.
enum class HostEntry {
    Plain,     // its host key, under the name and port the client connects to
    Hashed,    // the same, with the name hashed as HashKnownHosts writes it
    WrongKey,  // another key of the same type: the host key changed
    OtherType, // only a key of another type for the host
    Missing,   // the file, without any line for the host
    NoFile,    // no known_hosts at all
};

inline const char* HostEntryName(HostEntry entry) {
    switch (entry) {
    case HostEntry::Plain:
        return "Plain";
    case HostEntry::Hashed:
        return "Hashed";
    case HostEntry::WrongKey:
        return "WrongKey";
    case HostEntry::OtherType:
        return "OtherType";
    case HostEntry::Missing:
        return "Missing";
    case HostEntry::NoFile:
        return "NoFile";
    }
    return "";
}

// The parent of process pid, or -1 when it is gone.
inline pid_t ParentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(in, text);
    // The name in parentheses may hold spaces and parentheses itself.
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(end + 1));
    char state = 0;
    pid_t parent = -1;
    fields >> state >> parent;
    return fields ? parent : -1;
}

// Every process below root (children, their children, ...), as the process table shows now.
inline std::set<pid_t> DescendantsOf(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> table; // pid, parent
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") == std::string::npos) {
            const pid_t pid = std::stoi(name);
            table.emplace_back(pid, ParentOf(pid));
        }
    }
    std::set<pid_t> found;
    for (bool bGrew = true; bGrew;) {
        bGrew = false;
        for (const auto& [pid, parent] : table) {
            if ((parent == root || found.count(parent) != 0) && found.insert(pid).second) {
                bGrew = true;
            }
        }
    }
    return found;
}

// A TCP port on 127.0.0.1 that nothing listens on now, or 0.
inline int FreeLocalPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

inline std::string ReadFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The environment of this process with the variables named in drop (NAME, without "=")
// taken out and those of add ("NAME=value") put in.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& drop,
                                                const std::vector<std::string>& add) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool bKeep = true;
        for (const std::string& name : drop) {
            bKeep = bKeep && text.rfind(name + "=", 0) != 0;
        }
        for (const std::string& added : add) {
            bKeep = bKeep && text.rfind(added.substr(0, added.find('=') + 1), 0) != 0;
        }
        if (bKeep) {
            env.push_back(text);
        }
    }
    env.insert(env.end(), add.begin(), add.end());
    return env;
}

class CLocalSshd {
public:
    // workFolder: an empty folder of the test; keys, configuration, log, the client's HOME and
    // ServerFolder() live there.
    explicit CLocalSshd(std::string workFolder) : folder(std::move(workFolder)) {}
    CLocalSshd(const CLocalSshd&) = delete;
    CLocalSshd& operator=(const CLocalSshd&) = delete;
    ~CLocalSshd() {
        Stop();
        StopAgent();
        UnmountSmallFolder();
    }

    // Makes the keys and the client's HOME (known_hosts Plain) and starts the server; false
    // with why in strWhy when it cannot be had.
    bool Start(std::string& strWhy) {
        if (!MakeKeys(strWhy)) {
            return false;
        }
        // Another program may take the free port between the look and sshd's bind.
        for (int attempt = 0; attempt < 5; ++attempt) {
            nPort = FreeLocalPort();
            WriteServerConfig();
            if (!WriteClientHome(strWhy)) {
                return false;
            }
            if (Launch(strWhy)) {
                return true;
            }
            if (strWhy.find("Address already in use") == std::string::npos) {
                return false;
            }
        }
        return false;
    }

    // Ends the server and every session it serves at once (kill -9), as when the network or
    // the server goes away mid-run: the clients see their connection drop.
    void Stop() {
        if (sshdPid <= 0) {
            return;
        }
        DropSessions();
        ::kill(sshdPid, SIGKILL);
        int status = 0;
        ::waitpid(sshdPid, &status, 0);
        sshdPid = -1;
    }

    // Drops every session and leaves the server listening.
    void DropSessions() const {
        if (sshdPid <= 0) {
            return;
        }
        // Stopped first, so that none forks a child the kill would miss.
        std::set<pid_t> sessions = DescendantsOf(sshdPid);
        for (std::set<pid_t> seen; seen != sessions; sessions = DescendantsOf(sshdPid)) {
            seen = sessions;
            for (pid_t pid : sessions) {
                ::kill(pid, SIGSTOP);
            }
        }
        for (pid_t pid : sessions) {
            ::kill(pid, SIGKILL);
        }
    }

    // The server back on the same port, with the same keys.
    bool Restart(std::string& strWhy) {
        Stop();
        return Launch(strWhy);
    }

    // Whether the server's process still runs (a session's end does not end it).
    bool IsRunning() const { return sshdPid > 0 && ::kill(sshdPid, 0) == 0; }
    // The server's processes for sessions, for a test that waits until a client is in.
    std::set<pid_t> Sessions() const {
        return sshdPid > 0 ? DescendantsOf(sshdPid) : std::set<pid_t>{};
    }

    int Port() const { return nPort; }
    const std::string& User() const { return strUser; }
    // The test's folder on the server (an absolute path, as the server sees it too).
    std::string ServerFolder() const { return folder + "/server"; }
    // The client's HOME: .ssh/config, .ssh/known_hosts and the key .ssh/id_ed25519.
    std::string Home() const { return folder + "/home"; }
    std::string ConfigFile() const { return Home() + "/.ssh/config"; }
    std::string KnownHostsFile() const { return Home() + "/.ssh/known_hosts"; }
    std::string ClientKey() const { return Home() + "/.ssh/id_ed25519"; }
    // The server's log (sshd -E), for a failure's message.
    std::string Log() const { return ReadFile(ServerDir() + "/sshd.log"); }

    // path (absolute) on the server through the alias of the client's config.
    std::string Url(const std::string& path) const {
        return std::string("sftp://") + kHostAlias + path;
    }
    // The same without the config's help: user, address and port in the URL.
    std::string DirectUrl(const std::string& path) const {
        return "sftp://" + strUser + "@127.0.0.1:" + std::to_string(nPort) + path;
    }

    // The environment of a client of this server: HOME the client's, the agent's socket when
    // StartAgent ran (else none, so that the user's own agent stays out).
    std::vector<std::string> ClientEnvironment() const {
        std::vector<std::string> add = {"HOME=" + Home()};
        if (!strAgentSocket.empty()) {
            add.push_back("SSH_AUTH_SOCK=" + strAgentSocket);
        }
        return EnvironmentWith({"SSH_AUTH_SOCK", "SSH_AGENT_PID"}, add);
    }

    // Rewrites the client's known_hosts as entry says.
    bool WriteKnownHosts(HostEntry entry, std::string& strWhy) {
        std::error_code ignored;
        std::filesystem::remove(KnownHostsFile(), ignored);
        if (entry == HostEntry::NoFile) {
            return true;
        }
        std::string key;
        if (entry != HostEntry::Missing) {
            key = PublicKey(entry == HostEntry::WrongKey    ? ServerDir() + "/other_host_key"
                            : entry == HostEntry::OtherType ? ServerDir() + "/ecdsa_host_key"
                                                            : ServerDir() + "/host_key");
            if (key.empty()) {
                strWhy = "no public host key";
                return false;
            }
        }
        {
            std::ofstream out(KnownHostsFile(), std::ios::binary | std::ios::trunc);
            // Another host's line first: the client must find the server's own.
            out << "[127.0.0.1]:1 " << PublicKey(ServerDir() + "/other_host_key") << "\n";
            if (!key.empty()) {
                out << KnownHostName() << " " << key << "\n";
            }
        }
        ::chmod(KnownHostsFile().c_str(), 0600);
        if (entry == HostEntry::Hashed) {
            const CommandResult hashed = Run({"ssh-keygen", "-H", "-f", KnownHostsFile()});
            std::filesystem::remove(KnownHostsFile() + ".old", ignored);
            if (hashed.nExit != 0) {
                strWhy = "ssh-keygen -H failed: " + hashed.strOutput;
                return false;
            }
        }
        return true;
    }

    // The server refuses the client's key from now on (sshd reads authorized_keys at each
    // login); AcceptLogin takes it again.
    void RefuseLogin() const { WriteAuthorizedKeys(ServerDir() + "/refused_key.pub"); }
    void AcceptLogin() const { WriteAuthorizedKeys(ClientKeyStore() + ".pub"); }

    // Moves the client's key from its files into an ssh-agent of the test's own, whose socket
    // ClientEnvironment names: a login succeeds through the agent only.
    bool StartAgent(std::string& strWhy) {
        if (!HasProgram("ssh-agent") || !HasProgram("ssh-add")) {
            strWhy = "ssh-agent not installed (openssh-client)";
            return false;
        }
        strAgentSocket = folder + "/agent.sock";
        agentPid = SpawnSilently({"ssh-agent", "-D", "-a", strAgentSocket});
        for (int attempt = 0; attempt < 50 && agentPid > 0; ++attempt) {
            if (std::filesystem::exists(strAgentSocket)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const CommandResult added =
            RunCommand({"ssh-add", ClientKeyStore()}, folder + "/command.txt",
                       EnvironmentWith({}, {"SSH_AUTH_SOCK=" + strAgentSocket}));
        if (agentPid <= 0 || added.nExit != 0) {
            strWhy = "ssh-agent or ssh-add failed: " + added.strOutput;
            return false;
        }
        bAgentOnly = true;
        std::error_code ignored;
        std::filesystem::remove(ClientKey(), ignored);
        std::filesystem::remove(ClientKey() + ".pub", ignored);
        WriteClientConfig();
        return true;
    }

    // A tmpfs of nMiB mounted at SmallFolder(), inside ServerFolder(): the server's disk for
    // the full-disk case. Needs root (and a mount the container allows); false with why.
    std::string SmallFolder() const { return ServerFolder() + "/small"; }
    bool MountSmallFolder(int nMiB, std::string& strWhy) {
        if (::geteuid() != 0) {
            strWhy = "mounting a tmpfs needs root";
            return false;
        }
        std::filesystem::create_directories(SmallFolder());
        const CommandResult mounted =
            Run({"mount", "-t", "tmpfs", "-o", "size=" + std::to_string(nMiB) + "m,mode=0755",
                 "quillfen-small", SmallFolder()});
        if (mounted.nExit != 0) {
            strWhy = "cannot mount a tmpfs here: " + mounted.strOutput;
            return false;
        }
        bSmallMounted = true;
        return true;
    }
    bool UnmountSmallFolder() {
        if (!bSmallMounted) {
            return true;
        }
        for (int attempt = 0; attempt < 50 && bSmallMounted; ++attempt) {
            if (Run({"umount", SmallFolder()}).nExit == 0) {
                bSmallMounted = false;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        // A client still inside: detach it, so that the test's folder can go.
        if (bSmallMounted && Run({"umount", "-l", SmallFolder()}).nExit == 0) {
            bSmallMounted = false;
        }
        return !bSmallMounted;
    }

private:
    std::string ServerDir() const { return folder + "/sshd"; }
    // Where the client's key stays while the agent holds it.
    std::string ClientKeyStore() const { return ServerDir() + "/client_key"; }

    CommandResult Run(const std::vector<std::string>& argv) const {
        return RunCommand(argv, folder + "/command.txt");
    }

    // "type base64" of a public key file (the comment left out).
    static std::string PublicKey(const std::string& file) {
        std::istringstream fields(ReadFile(file + ".pub"));
        std::string type;
        std::string key;
        fields >> type >> key;
        return key.empty() ? std::string() : type + " " + key;
    }

    // The name the client looks the server up by in known_hosts.
    std::string KnownHostName() const {
        return nPort == 22 ? std::string("127.0.0.1") : "[127.0.0.1]:" + std::to_string(nPort);
    }

    bool MakeKeys(std::string& strWhy) {
        if (!HasProgram("ssh-keygen")) {
            strWhy = "ssh-keygen not installed (openssh-client)";
            return false;
        }
        if (::access(kSshd, X_OK) != 0) {
            strWhy = "sshd not installed (openssh-server)";
            return false;
        }
        if (const passwd* user = ::getpwuid(::geteuid()); user != nullptr) {
            strUser = user->pw_name;
        }
        std::filesystem::create_directories(ServerDir());
        std::filesystem::create_directories(ServerFolder());
        std::filesystem::create_directories(Home() + "/.ssh");
        std::filesystem::permissions(Home() + "/.ssh", std::filesystem::perms::owner_all);
        const std::vector<std::pair<std::string, const char*>> keys = {
            {ServerDir() + "/host_key", "ed25519"},
            {ServerDir() + "/other_host_key", "ed25519"},
            {ServerDir() + "/ecdsa_host_key", "ecdsa"},
            {ServerDir() + "/refused_key", "ed25519"},
            {ClientKeyStore(), "ed25519"}};
        for (const auto& [file, type] : keys) {
            if (std::filesystem::exists(file)) {
                continue;
            }
            if (const CommandResult made = Run(
                    {"ssh-keygen", "-q", "-t", type, "-N", "", "-C", "quillfen-test", "-f", file});
                made.nExit != 0) {
                strWhy = "ssh-keygen failed: " + made.strOutput;
                return false;
            }
        }
        AcceptLogin();
        // sshd insists on its privilege separation folder, which the package makes at boot.
        if (::geteuid() == 0) {
            ::mkdir("/run/sshd", 0755);
        }
        return true;
    }

    void WriteAuthorizedKeys(const std::string& publicKeyFile) const {
        std::filesystem::copy_file(publicKeyFile, ServerDir() + "/authorized_keys",
                                   std::filesystem::copy_options::overwrite_existing);
        ::chmod((ServerDir() + "/authorized_keys").c_str(), 0600);
    }

    void WriteServerConfig() const {
        std::ofstream config(ServerDir() + "/sshd_config", std::ios::trunc);
        config << "ListenAddress 127.0.0.1\n"
               << "Port " << nPort << "\n"
               << "HostKey " << ServerDir() << "/host_key\n"
               << "AuthorizedKeysFile " << ServerDir() << "/authorized_keys\n"
               << "AllowUsers " << strUser << "\n"
               << "PubkeyAuthentication yes\n"
               << "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
               << "PermitRootLogin prohibit-password\nUsePAM no\nStrictModes no\n"
               << "PidFile none\nSubsystem sftp internal-sftp\n"
               // A dead client is noticed by the server too, not only the other way round.
               << "ClientAliveInterval 5\n";
    }

    bool WriteClientHome(std::string& strWhy) {
        if (!bAgentOnly) {
            std::filesystem::copy_file(ClientKeyStore(), ClientKey(),
                                       std::filesystem::copy_options::overwrite_existing);
            std::filesystem::copy_file(ClientKeyStore() + ".pub", ClientKey() + ".pub",
                                       std::filesystem::copy_options::overwrite_existing);
            ::chmod(ClientKey().c_str(), 0600);
        }
        WriteClientConfig();
        return WriteKnownHosts(HostEntry::Plain, strWhy);
    }

    void WriteClientConfig() const {
        {
            std::ofstream config(ConfigFile(), std::ios::trunc);
            config << "Host " << kHostAlias << "\n"
                   << "    HostName 127.0.0.1\n"
                   << "    Port " << nPort << "\n"
                   << "    User " << strUser << "\n";
            if (!bAgentOnly) {
                config << "    IdentityFile " << ClientKey() << "\n"
                       << "    IdentitiesOnly yes\n";
            }
            config << "    UserKnownHostsFile " << KnownHostsFile() << "\n"
                   << "    GlobalKnownHostsFile /dev/null\n"
                   << "    StrictHostKeyChecking yes\n"
                   << "    BatchMode yes\n";
        }
        // ssh refuses a config that others may write.
        ::chmod(ConfigFile().c_str(), 0600);
    }

    bool Launch(std::string& strWhy) {
        const std::string log = ServerDir() + "/sshd.log";
        const std::size_t logStart = ReadFile(log).size();
        std::vector<std::string> argv = {kSshd, "-D", "-f", ServerDir() + "/sshd_config",
                                         "-E",  log};
        std::vector<char*> cargv = CStringList(argv);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&sshdPid, cargv[0], &actions, nullptr, cargv.data(), environ) != 0) {
            sshdPid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        if (sshdPid <= 0) {
            strWhy = "cannot start sshd";
            return false;
        }
        // Ready once it listens.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string text = ReadFile(log).substr(logStart);
            if (text.find("Server listening") != std::string::npos) {
                return true;
            }
            int status = 0;
            if (::waitpid(sshdPid, &status, WNOHANG) == sshdPid) {
                sshdPid = -1;
                strWhy = "sshd ended: " + text;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        Stop();
        strWhy = "sshd does not listen: " + ReadFile(log).substr(logStart);
        return false;
    }

    void StopAgent() {
        if (agentPid > 0) {
            ::kill(agentPid, SIGTERM);
            int status = 0;
            ::waitpid(agentPid, &status, 0);
            agentPid = -1;
        }
    }

    static constexpr const char* kSshd = "/usr/sbin/sshd";

    std::string folder;
    std::string strUser = "root";
    std::string strAgentSocket;
    pid_t sshdPid = -1;
    pid_t agentPid = -1;
    int nPort = 0;
    bool bAgentOnly = false;
    bool bSmallMounted = false;
};

} // namespace localsshd
