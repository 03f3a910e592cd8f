#include "platform/SftpSession.h"

#include "platform/Paths.h"
#include "platform/Translation.h"
#include "platform/UniqueFd.h"

#include <libssh/libssh.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The messages and replies of SFTP version 3, the one every server speaks.
enum : std::uint8_t {
    // The values are fixed by the protocol and go over the wire as one byte. Requests are below
    // 100 or FXP_EXTENDED; the types from 101 to 105 and FXP_EXTENDED_REPLY come only from a
    // server.
    FXP_INIT = 1,
    FXP_VERSION = 2,
    FXP_OPEN = 3,
    FXP_CLOSE = 4,
    FXP_READ = 5,
    FXP_WRITE = 6,
    FXP_LSTAT = 7,
    FXP_FSETSTAT = 10,
    FXP_SETSTAT = 9,
    FXP_OPENDIR = 11,
    FXP_READDIR = 12,
    FXP_REMOVE = 13,
    FXP_MKDIR = 14,
    FXP_RMDIR = 15,
    FXP_REALPATH = 16,
    FXP_STAT = 17,
    FXP_RENAME = 18,
    FXP_READLINK = 19,
    FXP_SYMLINK = 20,
    FXP_STATUS = 101,
    FXP_HANDLE = 102,
    FXP_DATA = 103,
    FXP_NAME = 104,
    FXP_ATTRS = 105,
    FXP_EXTENDED = 200,
    FXP_EXTENDED_REPLY = 201,
};

// The code a STATUS reply starts with; ErrnoOfSftpStatus turns it into an errno value. FX_FAILURE
// is a catch-all, which is why several methods below look again at the server to find the real
// cause.
enum : std::uint32_t {
    FX_OK = 0,
    FX_EOF = 1,
    FX_NO_SUCH_FILE = 2,
    FX_PERMISSION_DENIED = 3,
    FX_FAILURE = 4,
    FX_BAD_MESSAGE = 5,
    FX_NO_CONNECTION = 6,
    FX_CONNECTION_LOST = 7,
    FX_OP_UNSUPPORTED = 8,
};

enum : std::uint32_t {
    FXF_READ = 0x01,
    FXF_WRITE = 0x02,
    FXF_CREAT = 0x08,
    FXF_TRUNC = 0x10,
    FXF_EXCL = 0x20,
};

// Each bit says that a field follows the flags word. Fields have no marks of their own and stand
// in the order of the bits here, so a reader that skips one misreads all that comes after it.
enum : std::uint32_t {
    ATTR_SIZE = 0x01,
    ATTR_UIDGID = 0x02,
    ATTR_PERMISSIONS = 0x04,
    ATTR_ACMODTIME = 0x08,
    ATTR_EXTENDED = 0x80000000,
};

// Blocks of a transfer, and how many of them are in flight at once per file: enough to fill
// a fast link's window while a server reads or writes the ones before.
constexpr std::size_t kBlock = std::size_t{64} * 1024;
// With blocks of 64 KiB this is 1 MiB per file asked for or sent but not yet answered.
constexpr std::size_t kBlocksInFlight = 16;
// A lane whose server answers nothing for this long while requests wait is taken for gone.
constexpr auto kReplyTimeout = std::chrono::seconds(30);
constexpr long kConnectTimeoutSec = 15;
// New files are flushed behind the copy once this many wait, so that little is left for the
// end of the run.
constexpr std::size_t kFlushBehind = 256;
// Requests waiting together are joined into writes of up to this many bytes.
constexpr std::size_t kJoinedWrite = std::size_t{32} * 1024;

// Held here as untranslated TR_NOOP texts and put through Tr where a failure is built, so the
// language is chosen at that moment. FormatText fills %1, in most cases with libssh's own error
// text.
const char* const kReasonUnknownHost =
    TR_NOOP("サーバーの鍵が known_hosts にありません (ssh で一度つないで確かめてください)");
const char* const kReasonChangedHost =
    TR_NOOP("サーバーの鍵が known_hosts の記録と違います (つなぎ先が別のマシンかもしれません)");
const char* const kReasonLoginRefused = TR_NOOP("サーバーにログインできません: %1");
const char* const kReasonConnectFailed = TR_NOOP("サーバーにつながりません: %1");
const char* const kReasonConnectionLost = TR_NOOP("サーバーとの接続が切れました");
const char* const kReasonNoReply = TR_NOOP("サーバーが応答しません");
const char* const kReasonBadUrl =
    TR_NOOP("sftp:// のパスの形が正しくありません (sftp://[ユーザー@]ホスト[:ポート]/パス)");
const char* const kReasonNoSftp = TR_NOOP("サーバーで SFTP が使えません: %1");

// An FsResult with a reason in words beside the errno value, for failures whose code alone would
// tell a user too little.
FsResult Detailed(int code, std::string path, std::string detail) {
    FsResult result = FsResult::Error(code, std::move(path));
    result.strDetail = std::move(detail);
    return result;
}

// ---- packets ----

class CPacket {
public:
    // The type leads the body. Send later keeps this first byte and puts the request's id right
    // behind it, so nothing may be added before it.
    explicit CPacket(std::uint8_t type) { m_data.push_back(static_cast<char>(type)); }
    // Big-endian, as SSH carries numbers: 258 becomes the bytes 0, 0, 1, 2. Returning the packet
    // lets the fields be chained in the order the protocol wants them.
    CPacket& U32(std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            m_data.push_back(static_cast<char>((v >> shift) & 0xFF));
        }
        return *this;
    }
    CPacket& U64(std::uint64_t v) {
        U32(static_cast<std::uint32_t>(v >> 32));
        return U32(static_cast<std::uint32_t>(v));
    }
    // A string is its length in four bytes and then its bytes without an ending zero, so handles
    // and data with zero bytes in them pass unchanged.
    CPacket& Str(std::string_view s) {
        U32(static_cast<std::uint32_t>(s.size()));
        m_data.append(s);
        return *this;
    }
    // Writes fields for permissions and times only. A caller may therefore pass just those two
    // flags or 0: another flag would announce a field that is not there, and the server would read
    // what follows in its place.
    CPacket& Attrs(std::uint32_t flags, const FsStat& st) {
        U32(flags);
        if (flags & ATTR_PERMISSIONS) {
            U32(st.nMode & 07777);
        }
        if (flags & ATTR_ACMODTIME) {
            U32(Seconds(st.nAtimeSec));
            U32(Seconds(st.nMtimeSec));
        }
        return *this;
    }
    // The body after its type: where the lane puts the request's id.
    std::string Take() { return std::move(m_data); }

private:
    // Whole seconds as the protocol carries them: from 1970 to 2106.
    static std::uint32_t Seconds(std::int64_t sec) {
        // A time before 1970 becomes 0 and one past the range 4294967295; a plain cast would wrap
        // it round to an unrelated date.
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(sec, 0, 0xFFFFFFFFLL));
    }
    std::string m_data;
};

// Reads a reply's fields in turn. A read past the end returns zero or an empty view and marks the
// reader as failed for good, so callers may read several fields and test Ok() once before they use
// them.
class CReader {
public:
    explicit CReader(std::string_view data) : m_data(data) {}
    bool Ok() const { return m_bOk; }
    std::uint8_t U8() {
        if (!Need(1)) {
            return 0;
        }
        return static_cast<std::uint8_t>(m_data[m_pos++]);
    }
    std::uint32_t U32() {
        if (!Need(4)) {
            return 0;
        }
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v = (v << 8) | static_cast<std::uint8_t>(m_data[m_pos++]);
        }
        return v;
    }
    std::uint64_t U64() {
        // The high half is read in a statement of its own, as the order in which the two operands
        // of | are evaluated is not fixed. The bytes 0,0,0,1,0,0,0,2 give 4294967298.
        const std::uint64_t high = U32();
        return (high << 32) | U32();
    }
    // The view points into the data given to the reader, so it must be copied if it is to outlive
    // the reply it came from.
    std::string_view Str() {
        const std::uint32_t n = U32();
        if (!Need(n)) {
            return {};
        }
        std::string_view s = m_data.substr(m_pos, n);
        m_pos += n;
        return s;
    }
    FsStat Attrs() {
        FsStat st;
        const std::uint32_t flags = U32();
        if (flags & ATTR_SIZE) {
            st.nSize = U64();
        }
        if (flags & ATTR_UIDGID) {
            st.nUid = U32();
            st.nGid = U32();
        }
        // Stays 0 when the server sends no permissions. The type is read from these bits, so such
        // an entry counts as FsType::Other, not as a file.
        std::uint32_t mode = 0;
        if (flags & ATTR_PERMISSIONS) {
            mode = U32();
        }
        if (flags & ATTR_ACMODTIME) {
            st.nAtimeSec = U32();
            st.nMtimeSec = U32();
            // No change time over the protocol: the write time stands in for it.
            st.nCtimeSec = st.nMtimeSec;
        }
        if (flags & ATTR_EXTENDED) {
            const std::uint32_t count = U32();
            // The extra pairs are of no use here but must be read past, as the next entry of a
            // listing starts behind them. The test of m_bOk ends the loop at the packet's end even
            // when the count claims far more pairs.
            for (std::uint32_t i = 0; i < count && m_bOk; ++i) {
                Str();
                Str();
            }
        }
        // The mode holds both type and bits: 0100644 gives FsType::File here with nMode 0644.
        st.nMode = mode & 07777;
        switch (mode & S_IFMT) {
        case S_IFREG:
            st.type = FsType::File;
            break;
        case S_IFDIR:
            st.type = FsType::Folder;
            break;
        case S_IFLNK:
            st.type = FsType::Symlink;
            break;
        default:
            st.type = FsType::Other;
            break;
        }
        return st;
    }

private:
    bool Need(std::size_t n) {
        // m_pos never passes the end, so the subtraction cannot wrap. Testing it this way round
        // also holds for a length near 4 GiB, where m_pos + n could overflow on a 32-bit size_t.
        if (!m_bOk || m_data.size() - m_pos < n) {
            m_bOk = false;
            return false;
        }
        return true;
    }
    std::string_view m_data;
    std::size_t m_pos = 0;
    bool m_bOk = true;
};

// Makes a number out of a path, used as the inode SFTP does not carry. The same path gives the
// same number in each call, but it stands for the name and not the file: after a rename the file
// has another number.
std::uint64_t Fnv(std::string_view s) {
    std::uint64_t h = 1469598103934665603ULL;
    for (const char c : s) {
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    return h | 1; // never 0: 0 means "not known" to the folder checks
}

std::string LibsshError(ssh_session session) {
    const char* text = ssh_get_error(session);
    return text && *text ? text : "?";
}

// Splits "host:port" or "[v6 address]:port" into its host and port (empty when none is
// written); false for a form neither of them has. An IPv6 address in brackets may hold colons
// of its own.
bool SplitHostPort(std::string_view authority, std::string_view& host, std::string_view& port) {
    // "[::1]:22" has its closing bracket at 4, so the port is what starts at 6, "22", and the host
    // the three characters from 1, "::1". A colon with nothing behind it is refused, so an empty
    // port on return means that none was written.
    port = {};
    host = authority;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos ||
            (close + 1 < authority.size() && authority[close + 1] != ':')) {
            return false;
        }
        if (close + 1 < authority.size()) {
            port = authority.substr(close + 2);
            if (port.empty()) {
                return false;
            }
        }
        host = authority.substr(1, close - 1);
    } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        port = authority.substr(colon + 1);
        if (port.empty()) {
            return false;
        }
        host = authority.substr(0, colon);
    }
    return true;
}

// A port of 1 to 65535 written in decimal digits.
std::optional<int> ParsePort(std::string_view port) {
    // Five digits at most keep std::stoi within an int, 99999 being the largest. An empty text
    // would pass both tests and make std::stoi throw, so the caller must ask only about a port
    // that was written.
    if (port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const int nPort = std::stoi(std::string(port));
    if (nPort < 1 || nPort > 65535) {
        return std::nullopt;
    }
    return nPort;
}

// A host that would read as an option of a program, or holds what no host name does, is none.
bool IsHostName(std::string_view host) {
    return !host.empty() && host.front() != '-' &&
           host.find_first_of(" \t\n\r/\\'\"") == std::string_view::npos;
}

} // namespace

// True also for "sftp:" without the slashes. Such a text counts as a remote path and is then
// refused by ParseSftpUrl, instead of being taken for a local name. Mixed case such as "Sftp:" is
// not matched.
bool IsRemotePath(std::string_view path) {
    return path.size() >= 5 && (path.substr(0, 5) == "sftp:" || path.substr(0, 5) == "SFTP:");
}

// Splits user@host:2222/~/docs, after the scheme, into user, host, 2222 and "~/docs". Without a
// port nPort stays as SftpAddress starts it, and without a path "/" is used. Nothing is looked up
// or connected.
std::optional<SftpAddress> ParseSftpUrl(std::string_view url) {
    constexpr std::string_view kScheme = "sftp://";
    if (url.size() < kScheme.size() || !IsRemotePath(url) || url.substr(4, 3) != "://") {
        return std::nullopt;
    }
    url.remove_prefix(kScheme.size());
    // The authority ends at the first slash, so an '@' or ':' later in the path is not taken for a
    // user or a port.
    const std::size_t slash = url.find('/');
    std::string_view authority = url.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? "/" : url.substr(slash);
    SftpAddress address;
    // The last '@' divides, so a user name may hold one itself. An '@' with nothing before it is
    // an error, not a missing user.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        address.strUser = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        if (address.strUser.empty()) {
            return std::nullopt;
        }
    }
    std::string_view host;
    std::string_view port;
    if (!SplitHostPort(authority, host, port)) {
        return std::nullopt;
    }
    if (!port.empty()) {
        const std::optional<int> nPort = ParsePort(port);
        if (!nPort) {
            return std::nullopt;
        }
        address.nPort = *nPort;
    }
    if (!IsHostName(host)) {
        return std::nullopt;
    }
    address.strHost = host;
    // Without its leading slash "~/docs" can be told from an absolute path, while "/~docs" stays a
    // folder of that name at the root.
    if (path.substr(0, 3) == "/~/" || path == "/~") {
        path.remove_prefix(1);
    }
    address.strPath = WithoutTrailingSlash(std::string(path));
    return address;
}

// The name a server is known by, with just the parts that were written. An address with the
// default port spelled out therefore gives another name than one without it.
std::string SftpServerOf(const SftpAddress& address) {
    std::string server = "sftp://";
    if (!address.strUser.empty()) {
        server += address.strUser + "@";
    }
    server += address.strHost;
    if (address.nPort != 0) {
        server += ":" + std::to_string(address.nPort);
    }
    return server;
}

DestTraits ServerTraits() {
    DestTraits traits;
    traits.nTimeStep = 10000000; // one second in 100-ns units
    return traits;
}

FsResult BadSftpUrl(const std::string& url) {
    return Detailed(EINVAL, url, Tr(kReasonBadUrl));
}

// Answers from the text of the path alone, without connecting: bExists is true for a well-formed
// address whether or not the server can be reached.
FsResultOr<VolumeLookup> ServerVolume(const std::string& url) {
    const std::optional<SftpAddress> address = ParseSftpUrl(url);
    if (!address) {
        return BadSftpUrl(url);
    }
    VolumeLookup lookup;
    lookup.strIdentity = SftpServerOf(*address);
    lookup.bExists = true;
    return lookup;
}

// Two mappings are relied on elsewhere. FX_EOF gives ENODATA, by which List and Download know the
// regular end, and FX_FAILURE falls to EIO, on which MakeFolder, RemoveFolder, Rename,
// OpenFailure, MakeSymlink and FailedWrite start to look for the true cause.
int ErrnoOfSftpStatus(std::uint32_t nStatus) {
    switch (nStatus) {
    case FX_OK:
        return 0;
    case FX_EOF:
        return ENODATA;
    case FX_NO_SUCH_FILE:
        return ENOENT;
    case FX_PERMISSION_DENIED:
        return EACCES;
    case FX_BAD_MESSAGE:
        return EINVAL;
    case FX_NO_CONNECTION:
    case FX_CONNECTION_LOST:
        return ECONNRESET;
    case FX_OP_UNSUPPORTED:
        return ENOTSUP;
    default:
        return EIO;
    }
}

// ---- one connection ----

// The answer to one request: its type and what follows the id, or the errno value (with the
// reason) of a lane that could not get it.
struct SftpReply {
    // nLost is set when the lane failed before an answer came; type and payload then mean nothing,
    // so readers test nLost along with the type.
    std::uint8_t type = 0;
    std::string payload;
    int nLost = 0;
    std::string strLost;

    // A status reply's errno value (0 for OK); the lane's for a lost reply; EPROTO for another
    // type.
    int Status() const {
        if (nLost != 0) {
            return nLost;
        }
        if (type != FXP_STATUS) {
            return EPROTO;
        }
        CReader reader(payload);
        return ErrnoOfSftpStatus(reader.U32());
    }
    FsResult Result(const std::string& path) const {
        const int code = Status();
        if (code == 0) {
            return FsResult::Success();
        }
        return nLost != 0 ? Detailed(code, path, strLost) : FsResult::Error(code, path);
    }
};

// One SSH connection with an SFTP channel. Connect comes first and has the channel to itself, then
// StartThread, and after that Send and Call may be used from several threads at once. The first
// loss is final: requests then get it as their answer and the lane does not reconnect.
class CSftpLane {
public:
    ~CSftpLane() {
        // The thread reads the channel and the session, so it must be joined before they are
        // freed. The pointers are null where Connect did not get that far, and Stop does nothing
        // when no thread was started.
        Stop();
        if (m_channel) {
            ssh_channel_close(m_channel);
            ssh_channel_free(m_channel);
        }
        if (m_session) {
            ssh_disconnect(m_session);
            ssh_free(m_session);
        }
    }

    FsResult Connect(const SftpAddress& address, const std::string& url) {
        m_session = ssh_new();
        if (!m_session) {
            return FsResult::Error(ENOMEM, url);
        }
        ssh_options_set(m_session, SSH_OPTIONS_HOST, address.strHost.c_str());
        if (!address.strUser.empty()) {
            ssh_options_set(m_session, SSH_OPTIONS_USER, address.strUser.c_str());
        }
        // 0 means that the address names no port; the user's ssh configuration or the SSH default
        // then decides.
        if (address.nPort != 0) {
            const unsigned int port = static_cast<unsigned int>(address.nPort);
            ssh_options_set(m_session, SSH_OPTIONS_PORT, &port);
        }
        // ~/.ssh of $HOME: the folder a user (and a test) means by it.
        if (const std::string home = GetHomeFolder(); !home.empty()) {
            const std::string dir = home + "/.ssh";
            ssh_options_set(m_session, SSH_OPTIONS_SSH_DIR, dir.c_str());
        }
        // The host and the .ssh folder must be set by now: the first picks the Host sections that
        // apply, the second tells where the user's file lies. The options set below come after it,
        // so the configuration does not override them.
        if (ssh_options_parse_config(m_session, nullptr) != SSH_OK) {
            return Detailed(EINVAL, url,
                            FormatText(Tr(kReasonConnectFailed), {LibsshError(m_session)}));
        }
        // Requests are small and answered at once: Nagle's wait would hold each for an ACK.
        const int yes = 1;
        ssh_options_set(m_session, SSH_OPTIONS_NODELAY, &yes);
        const long timeout = kConnectTimeoutSec;
        ssh_options_set(m_session, SSH_OPTIONS_TIMEOUT, &timeout);
        // Never asks: there is nobody to answer at a timer's run.
        const int no = 0;
        ssh_options_set(m_session, SSH_OPTIONS_PASSWORD_AUTH, &no);
        ssh_options_set(m_session, SSH_OPTIONS_KBDINT_AUTH, &no);
        if (ssh_connect(m_session) != SSH_OK) {
            return Detailed(ECONNREFUSED, url,
                            FormatText(Tr(kReasonConnectFailed), {LibsshError(m_session)}));
        }
        // The key is checked before logging in, so nothing of the user's login goes to a server
        // that is not known.
        if (FsResult known = CheckHostKey(url); !known) {
            return known;
        }
        if (FsResult in = LogIn(url); !in) {
            return in;
        }
        return OpenSftp(url);
    }

    // Sends every request of bodies (each a type and what follows its id) in one go and
    // returns the futures of their replies, in order.
    std::vector<std::future<SftpReply>> Send(std::vector<std::string> bodies) {
        std::vector<std::future<SftpReply>> replies;
        replies.reserve(bodies.size());
        {
            std::lock_guard lock(m_mutex);
            for (std::string& body : bodies) {
                // A future is made for each body, also on a lost lane, where it is fulfilled at
                // once. Callers can thus match replies to requests by position without a case of
                // their own.
                std::promise<SftpReply> promise;
                replies.push_back(promise.get_future());
                if (m_nLost != 0) {
                    promise.set_value(SftpReply{0, {}, m_nLost, m_strLost});
                    continue;
                }
                const std::uint32_t id = m_nNextId++;
                std::string packet;
                // The length counts type, id and the rest, but not itself. A close with a 4-byte
                // handle has a body of 1 + 4 + 4 = 9 bytes, so the length is 13 and the whole
                // packet 17, that is body.size() + 8.
                const std::uint32_t length = static_cast<std::uint32_t>(body.size() + 4);
                packet.reserve(body.size() + 8);
                AppendU32(packet, length);
                packet.push_back(body[0]);
                AppendU32(packet, id);
                packet.append(body, 1);
                m_outgoing.push_back(std::move(packet));
                if (m_pending.empty()) {
                    // The wait for an answer starts now: no reply was owed before.
                    m_lastHeard.store(std::chrono::steady_clock::now().time_since_epoch().count());
                }
                // Recorded before Pump sends anything, so that a reply finds its promise however
                // fast it comes. m_mutex is released before Pump, which takes m_sshMutex first and
                // m_mutex inside it.
                m_pending.emplace(id, std::move(promise));
                m_nInFlight.store(m_pending.size(), std::memory_order_relaxed);
            }
        }
        Pump();
        return replies;
    }

    // Read without the lock, so it is an estimate, good enough for NextLane to choose by.
    std::size_t InFlight() const { return m_nInFlight.load(std::memory_order_relaxed); }

    // Blocks until the server answers or the lane is lost. The lane's thread may be the one that
    // takes in the reply, so this must not be called before StartThread.
    SftpReply Call(std::string body) {
        std::vector<std::string> one;
        one.push_back(std::move(body));
        return Send(std::move(one)).front().get();
    }

    // pCancel is called on the lane's thread and must outlive it. The wake event is made before
    // the thread, which polls it from its first round on.
    void StartThread(const std::function<bool()>* pCancel) {
        m_pCancel = pCancel;
        m_lastHeard.store(std::chrono::steady_clock::now().time_since_epoch().count());
        m_wake.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        m_thread = std::thread([this] { Loop(); });
    }

    const std::map<std::string, std::string>& Extensions() const { return m_extensions; }

private:
    static void AppendU32(std::string& out, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<char>((v >> shift) & 0xFF));
        }
    }

    FsResult CheckHostKey(const std::string& url) {
        switch (ssh_session_is_known_server(m_session)) {
        case SSH_KNOWN_HOSTS_OK:
            return FsResult::Success();
        case SSH_KNOWN_HOSTS_CHANGED:
        // SSH_KNOWN_HOSTS_OTHER means that the host is on record with a key of another type. It is
        // refused like a changed key, since the key now shown is not the one that was trusted.
        case SSH_KNOWN_HOSTS_OTHER:
            return Detailed(EKEYREJECTED, url, Tr(kReasonChangedHost));
        case SSH_KNOWN_HOSTS_UNKNOWN:
        case SSH_KNOWN_HOSTS_NOT_FOUND:
            return Detailed(ENOKEY, url, Tr(kReasonUnknownHost));
        case SSH_KNOWN_HOSTS_ERROR:
        default:
            return Detailed(EIO, url,
                            FormatText(Tr(kReasonConnectFailed), {LibsshError(m_session)}));
        }
    }

    FsResult LogIn(const std::string& url) {
        // Asking with no credentials comes first: it lets in where the server wants none. After
        // that only keys are tried, from an agent or the user's key files; no passphrase is passed
        // and no callback is set to ask for one.
        int rc = ssh_userauth_none(m_session, nullptr);
        if (rc != SSH_AUTH_SUCCESS) {
            rc = ssh_userauth_publickey_auto(m_session, nullptr, nullptr);
        }
        if (rc != SSH_AUTH_SUCCESS) {
            return Detailed(EACCES, url,
                            FormatText(Tr(kReasonLoginRefused), {LibsshError(m_session)}));
        }
        return FsResult::Success();
    }

    FsResult OpenSftp(const std::string& url) {
        m_channel = ssh_channel_new(m_session);
        if (!m_channel || ssh_channel_open_session(m_channel) != SSH_OK ||
            ssh_channel_request_subsystem(m_channel, "sftp") != SSH_OK) {
            return Detailed(EPROTO, url, FormatText(Tr(kReasonNoSftp), {LibsshError(m_session)}));
        }
        // The version exchange, before the lane's thread takes the channel.
        std::string init;
        // The opening packet has no id, so it does not go through Send: its length 5 covers the
        // type and the four bytes of version 3.
        AppendU32(init, 5);
        init.push_back(static_cast<char>(FXP_INIT));
        AppendU32(init, 3);
        if (ssh_channel_write(m_channel, init.data(), static_cast<std::uint32_t>(init.size())) !=
            static_cast<int>(init.size())) {
            return Detailed(ECONNRESET, url, Tr(kReasonConnectionLost));
        }
        std::string packet;
        if (!ReadPacketBlocking(packet) || packet.empty() ||
            static_cast<std::uint8_t>(packet[0]) != FXP_VERSION) {
            return Detailed(EPROTO, url, FormatText(Tr(kReasonNoSftp), {"version"}));
        }
        CReader reader(std::string_view(packet).substr(1));
        reader.U32();
        // The pairs run to the packet's end without a count. The pass that finds nothing more
        // makes the reader fail, and the test before storing keeps its empty pair out of the map.
        while (reader.Ok()) {
            const std::string name(reader.Str());
            const std::string data(reader.Str());
            if (reader.Ok()) {
                m_extensions[name] = data;
            }
        }
        return FsResult::Success();
    }

    // One read may bring less than was asked, so it goes on until n bytes are there. Zero is the
    // end of the stream and fails like an error, as half a packet is of no use.
    bool ReadExactly(char* out, std::size_t n) {
        while (n > 0) {
            const int got = ssh_channel_read(m_channel, out, static_cast<std::uint32_t>(n), 0);
            if (got <= 0) {
                return false;
            }
            out += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

    bool ReadPacketBlocking(std::string& packet) {
        char head[4];
        if (!ReadExactly(head, 4)) {
            return false;
        }
        CReader reader(std::string_view(head, 4));
        const std::uint32_t length = reader.U32();
        // The length comes from the server and sizes the buffer, so it is bounded first: more than
        // 16 MiB, or nothing at all, is not taken as a version reply.
        if (length == 0 || length > (1U << 24)) {
            return false;
        }
        packet.resize(length);
        return ReadExactly(packet.data(), length);
    }

    void Wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake.Get(), &one, sizeof one);
    }

    // The flag is set under the lock Loop reads it with, and Wake ends a poll in progress so that
    // the join does not wait out its time.
    void Stop() {
        if (m_thread.joinable()) {
            {
                std::lock_guard lock(m_mutex);
                m_bStop = true;
            }
            Wake();
            m_thread.join();
        }
    }

    // Fails every request in flight and every later one with code.
    void Lose(int code, const char* reason) {
        std::map<std::uint32_t, std::promise<SftpReply>> pending;
        {
            std::lock_guard lock(m_mutex);
            // The first cause is kept: a timeout is not overwritten when the connection is then
            // found broken as well.
            if (m_nLost == 0) {
                m_nLost = code;
                m_strLost = reason ? Tr(reason) : "";
            }
            // Once swapped out, these requests are unknown to Dispatch, so a late reply cannot
            // fulfil a promise twice. The promises are fulfilled after the lock is gone, as a
            // caller woken by one may call Send at once.
            pending.swap(m_pending);
            m_nInFlight.store(0, std::memory_order_relaxed);
            m_outgoing.clear();
        }
        for (auto& [id, promise] : pending) {
            promise.set_value(SftpReply{0, {}, m_nLost, m_strLost});
        }
    }

    // Runs under m_sshMutex, which is held from taking the queue to writing it. Two callers can
    // therefore not swap the order in which their requests were queued.
    bool WriteQueued() {
        std::deque<std::string> out;
        {
            std::lock_guard lock(m_mutex);
            out.swap(m_outgoing);
        }
        // Requests queued together go out as one write: one SSH packet and one system call
        // for many small requests.
        std::string joined;
        for (std::size_t i = 0; i < out.size(); ++i) {
            joined += out[i];
            // Twelve requests of 3000 bytes go out as two writes: after the eleventh 33000 bytes
            // have reached the limit of 32768, and the twelfth is the last. A single data block is
            // above the limit and closes its write by itself.
            if (joined.size() >= kJoinedWrite || i + 1 == out.size()) {
                if (!WriteAllToChannel(joined)) {
                    return false;
                }
                joined.clear();
            }
        }
        return true;
    }

    bool WriteAllToChannel(const std::string& data) {
        std::size_t done = 0;
        while (done < data.size()) {
            const int n = ssh_channel_write(m_channel, data.data() + done,
                                            static_cast<std::uint32_t>(data.size() - done));
            if (n <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Runs under m_sshMutex, which also guards m_in. Cuts whole replies off the bytes received and
    // gives each to the promise with its id, so replies need not come in the order of the
    // requests.
    void Dispatch() {
        std::size_t pos = 0;
        // Nine bytes are the length, the type and the id. Of 20 bytes whose length says 13, the
        // first 17 are one reply with 8 bytes of payload; the 3 left over stay in m_in until more
        // arrives.
        while (m_in.size() - pos >= 9) {
            CReader head(std::string_view(m_in).substr(pos, 4));
            const std::uint32_t length = head.U32();
            if (m_in.size() - pos - 4 < length) {
                break;
            }
            CReader body(std::string_view(m_in).substr(pos + 4, length));
            SftpReply reply;
            reply.type = body.U8();
            const std::uint32_t id = body.U32();
            reply.payload.assign(m_in, pos + 9, length - 5);
            pos += 4 + length;
            std::promise<SftpReply> promise;
            {
                std::lock_guard lock(m_mutex);
                auto it = m_pending.find(id);
                // No longer waited for: Lose has already answered this request. The reply is
                // skipped and the next one read.
                if (it == m_pending.end()) {
                    continue;
                }
                promise = std::move(it->second);
                m_pending.erase(it);
                m_nInFlight.store(m_pending.size(), std::memory_order_relaxed);
            }
            promise.set_value(std::move(reply));
        }
        m_in.erase(0, pos);
    }

    bool HasPending() {
        std::lock_guard lock(m_mutex);
        return !m_pending.empty();
    }

    // Sends what is queued and hands out every reply already there. The caller does it itself,
    // under the connection's lock: a thread of the lane's own in between would cost two
    // switches of thread for every request.
    void Pump() {
        bool bOk = true;
        {
            std::lock_guard ssh(m_sshMutex);
            bOk = WriteQueued() && DrainAvailable();
        }
        // Lose takes m_mutex and wakes callers, so it is called after the connection's lock has
        // been given up.
        if (!bOk) {
            Lose(ECONNRESET, kReasonConnectionLost);
        }
    }

    // Under m_sshMutex: reads every reply the connection holds. False when it is gone.
    bool DrainAvailable() {
        char buffer[65536];
        for (;;) {
            const int n = ssh_channel_read_nonblocking(m_channel, buffer, sizeof buffer, 0);
            if (n > 0) {
                m_in.append(buffer, static_cast<std::size_t>(n));
                Dispatch();
                // Any bytes count as a sign of life, even part of a reply, so a slow but steady
                // answer does not run into kReplyTimeout.
                m_lastHeard.store(std::chrono::steady_clock::now().time_since_epoch().count());
                continue;
            }
            return n == 0 && !ssh_channel_is_eof(m_channel) && !ssh_channel_is_closed(m_channel);
        }
    }

    // The lane's thread waits for replies that come while no caller sends.
    void Loop() {
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                if (m_bStop) {
                    return;
                }
            }
            // Wakes for data from the server, for Stop, or after 50 ms. That limit bounds how late
            // a cancelled run or a silent server is noticed, since neither makes a descriptor
            // readable.
            struct pollfd fds[2] = {{ssh_get_fd(m_session), POLLIN, 0}, {m_wake.Get(), POLLIN, 0}};
            ::poll(fds, 2, 50);
            if (fds[1].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t r = ::read(m_wake.Get(), &count, sizeof count);
            }
            bool bOk = true;
            {
                std::lock_guard ssh(m_sshMutex);
                bOk = DrainAvailable();
            }
            if (!bOk) {
                Lose(ECONNRESET, kReasonConnectionLost);
                return;
            }
            // A run that is stopped does not wait for a server that does not answer.
            if (m_pCancel && *m_pCancel && HasPending() && (*m_pCancel)()) {
                Lose(ECANCELED, nullptr);
                return;
            }
            const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
            // With nothing owed the clock is moved along, so the 30 seconds count from a request
            // and not from the last traffic. A caller may store a later time than now; the signed
            // difference is then negative and no timeout.
            if (!HasPending()) {
                m_lastHeard.store(now);
            } else if (now - m_lastHeard.load() >
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           kReplyTimeout)
                           .count()) {
                Lose(ETIMEDOUT, kReasonNoReply);
                return;
            }
        }
    }

    ssh_session m_session = nullptr;
    ssh_channel m_channel = nullptr;
    std::map<std::string, std::string> m_extensions;
    CUniqueFd m_wake;
    std::thread m_thread;
    // Where both locks are needed m_sshMutex is taken first and this one inside it, for short
    // steps. Taking them the other way round could deadlock a caller with the lane's thread.
    std::mutex m_mutex;    // the queue, the requests in flight, the lane's state
    std::mutex m_sshMutex; // the connection: libssh is for one thread at a time
    std::atomic<std::chrono::steady_clock::rep> m_lastHeard{0};
    std::atomic<std::size_t> m_nInFlight{0};
    const std::function<bool()>* m_pCancel = nullptr;
    std::deque<std::string> m_outgoing;
    std::map<std::uint32_t, std::promise<SftpReply>> m_pending;
    std::uint32_t m_nNextId = 1;
    bool m_bStop = false;
    int m_nLost = 0;
    std::string m_strLost;
    std::string m_in; // replies received and not yet whole
};

// ---- the session ----

namespace {

// The handle of a reply, or why there is none. A status of OK where a handle was due carries no
// handle, so it is turned into EPROTO and does not pass as success; AttrsOf and OneName do the
// same.
FsResultOr<std::string> HandleOf(const SftpReply& reply, const std::string& path) {
    if (reply.type == FXP_HANDLE && reply.nLost == 0) {
        CReader reader(reply.payload);
        std::string handle(reader.Str());
        if (reader.Ok()) {
            return handle;
        }
    }
    return reply.Result(path).Ok() ? FsResult::Error(EPROTO, path) : reply.Result(path);
}

FsResultOr<FsStat> AttrsOf(const SftpReply& reply, const std::string& path) {
    if (reply.type == FXP_ATTRS && reply.nLost == 0) {
        CReader reader(reply.payload);
        FsStat st = reader.Attrs();
        if (reader.Ok()) {
            // Made from the path as asked for. List numbers its entries from folder and name in
            // the same way, so a file looked at alone and one found in a listing agree.
            st.nInode = Fnv(path);
            return st;
        }
    }
    // A name that is not there is an answer and not a failure: the caller gets a default FsStat
    // and tests its type against FsType::Missing. Other errors come back as failures, so "missing"
    // is not confused with "could not look".
    if (reply.Status() == ENOENT) {
        return FsStat{};
    }
    return reply.Result(path).Ok() ? FsResult::Error(EPROTO, path) : reply.Result(path);
}

// The one name of a NAME reply (realpath, readlink).
FsResultOr<std::string> OneName(const SftpReply& reply, const std::string& path) {
    if (reply.type == FXP_NAME && reply.nLost == 0) {
        CReader reader(reply.payload);
        if (reader.U32() >= 1) {
            std::string name(reader.Str());
            if (reader.Ok()) {
                return name;
            }
        }
    }
    return reply.Result(path).Ok() ? FsResult::Error(EPROTO, path) : reply.Result(path);
}

std::string Body(CPacket& packet) {
    return packet.Take();
}

// The open of a new file path (only its owner may read it until it is whole), and a look at
// the name it is to take: whether it replaces a copy, asked in the same go.
void AskOpenAndLook(std::vector<std::string>& bodies, const std::string& path,
                    const std::string& finalPath) {
    // FXF_EXCL makes the open fail where the temporary name exists already, so another writer's
    // file is not written into. The two bodies go in this order, and callers pick the replies by
    // position: the handle first, then the look.
    CPacket open(FXP_OPEN);
    FsStat owner;
    owner.nMode = 0600;
    open.Str(path).U32(FXF_WRITE | FXF_CREAT | FXF_EXCL).Attrs(ATTR_PERMISSIONS, owner);
    CPacket look(FXP_LSTAT);
    look.Str(finalPath);
    bodies.push_back(Body(open));
    bodies.push_back(Body(look));
}

// Why a new file could not be made: a server says "failure" for a name that is taken.
FsResult OpenFailure(const FsResult& failed, const std::string& path) {
    // Only EIO, the general failure, is read as a taken name; a clear answer such as EACCES stays
    // as it is.
    return failed.nCode == EIO ? FsResult::Error(EEXIST, path) : failed;
}

// A written file's bits and times, and with bSync its data on the server's disk.
void AskAttrsAndSync(std::vector<std::string>& bodies, const std::string& handle, const FsStat& st,
                     bool bSync) {
    // Asked after the writes, because a write moves the modification time and would undo a time
    // set earlier. Here too the file gets its real permissions in place of the 0600 it was opened
    // with.
    CPacket attrs(FXP_FSETSTAT);
    attrs.Str(handle).Attrs(ATTR_PERMISSIONS | ATTR_ACMODTIME, st);
    bodies.push_back(Body(attrs));
    if (bSync) {
        CPacket sync(FXP_EXTENDED);
        sync.Str("fsync@openssh.com").Str(handle);
        bodies.push_back(Body(sync));
    }
}

void AskClose(std::vector<std::string>& bodies, const std::string& handle) {
    CPacket close(FXP_CLOSE);
    close.Str(handle);
    bodies.push_back(Body(close));
}

// result keeps the first failure of the requests it sums up.
void KeepFirstFailure(FsResult& result, FsResult done) {
    if (!done && result) {
        result = std::move(done);
    }
}

// Reads the block at offset of fd (at most nSize - offset bytes), sends its write through
// handle and moves offset past what it read; fails where the file ends early.
FsResultOr<std::future<SftpReply>> SendBlock(CSftpLane& lane, int fd, std::string& block,
                                             std::uint64_t& offset, std::uint64_t nSize,
                                             const std::string& handle, const std::string& path) {
    // nSize is the size found before the copy, so a file that grows meanwhile is read only up to
    // there. For 150000 bytes the three blocks are 65536, 65536 and 18928 bytes.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, nSize - offset));
    const ssize_t got = ::pread(fd, block.data(), want, static_cast<off_t>(offset));
    if (got <= 0) {
        // Shorter than it was: written to while it was read.
        return FsResult::Error(got < 0 ? errno : ESTALE, path);
    }
    CPacket write(FXP_WRITE);
    write.Str(handle).U64(offset).Str(
        std::string_view(block.data(), static_cast<std::size_t>(got)));
    std::vector<std::string> one;
    one.push_back(Body(write));
    std::future<SftpReply> reply = std::move(lane.Send(std::move(one)).front());
    // Moved by what was read and not by what was asked, so the next block goes on without a gap
    // after a short read.
    offset += static_cast<std::uint64_t>(got);
    return reply;
}

// Writes nSize bytes of fd through handle, kBlocksInFlight blocks in flight at once. Every
// write sent has its answer before this returns.
FsResult WriteBlocks(CSftpLane& lane, int fd, std::uint64_t nSize, const std::string& handle,
                     const std::string& path, const FsAbortTest& isAborted) {
    FsResult result = FsResult::Success();
    std::deque<std::future<SftpReply>> inFlight;
    std::uint64_t offset = 0;
    std::string block(kBlock, '\0');
    while (result && (offset < nSize || !inFlight.empty())) {
        // Fills the window, then the oldest reply is awaited below and makes room for one more.
        // The server thus has work waiting for it, while at most kBlocksInFlight blocks are held
        // at once. An empty file skips the loop and succeeds.
        while (result && offset < nSize && inFlight.size() < kBlocksInFlight) {
            FsResultOr<std::future<SftpReply>> sent =
                SendBlock(lane, fd, block, offset, nSize, handle, path);
            if (!sent) {
                result = sent.Result();
                break;
            }
            inFlight.push_back(std::move(sent).Value());
        }
        if (!inFlight.empty()) {
            KeepFirstFailure(result, inFlight.front().get().Result(path));
            inFlight.pop_front();
        }
        // The figure handed to isAborted is what has been sent; up to a window of it may not have
        // been confirmed yet.
        if (result && isAborted && isAborted(static_cast<std::int64_t>(offset))) {
            result = FsResult::Error(ECANCELED, path);
        }
    }
    // After a failure the other writes are still under way. They are waited for so that the
    // caller's close and removal come after them; their results no longer matter.
    for (auto& pending : inFlight) {
        pending.get();
    }
    return result;
}

// The writes of a whole small file, read from its fd at once into data; fails where the file
// is not st.nSize bytes long.
FsResult AskWholeFile(std::vector<std::string>& bodies, const CSftpSession::UploadJob& job,
                      const std::string& handle, std::string& data) {
    data.resize(static_cast<std::size_t>(job.st.nSize));
    const ssize_t got = data.empty() ? 0 : ::pread(job.fd, data.data(), data.size(), 0);
    // Nothing has been added to bodies at this point, so a file that cannot be read whole leaves
    // only its close in the batch. data may be reused for the next file, as each write body takes
    // a copy.
    if (got != static_cast<ssize_t>(data.size())) {
        return FsResult::Error(got < 0 ? errno : ESTALE, job.path);
    }
    for (std::size_t at = 0; at < data.size(); at += kBlock) {
        CPacket write(FXP_WRITE);
        write.Str(handle).U64(at).Str(std::string_view(data).substr(at, kBlock));
        bodies.push_back(Body(write));
    }
    return FsResult::Success();
}

std::future<SftpReply> AskRead(CSftpLane& lane, const std::string& handle, std::uint64_t at,
                               std::uint32_t length) {
    CPacket read(FXP_READ);
    read.Str(handle).U64(at).U32(length);
    std::vector<std::string> one;
    one.push_back(Body(read));
    return std::move(lane.Send(std::move(one)).front());
}

// Hands the data of a read's reply to sink. A short answer is followed by a request for the
// rest of its block (up to end), so that the data reaches the sink in order and whole. Leaves
// the last answer in reply and where its data ends in at.
FsResult TakeBlock(CSftpLane& lane, const std::string& handle, SftpReply& reply, std::uint64_t& at,
                   std::uint64_t end, const SftpSink& sink, const std::string& path) {
    // For the block from 0 to 65536 answered with 32768 bytes, the other 32768 are asked for at
    // 32768. A status reply ends the loop and still returns success: the caller must look at reply
    // to tell the end of the file from an error.
    while (reply.type == FXP_DATA && reply.nLost == 0) {
        CReader reader(reply.payload);
        const std::string_view data = reader.Str();
        // Data without any bytes would leave at where it is and repeat the same request without
        // end, so it is an error.
        if (!reader.Ok() || data.empty()) {
            return FsResult::Error(EPROTO, path);
        }
        if (!sink(data, at)) {
            return FsResult::Error(ECANCELED, path);
        }
        at += data.size();
        if (at >= end) {
            break;
        }
        reply = AskRead(lane, handle, at, static_cast<std::uint32_t>(end - at)).get();
    }
    return FsResult::Success();
}

} // namespace

FsResultOr<std::unique_ptr<CSftpSession>>
CSftpSession::Connect(const SftpAddress& address, int nLanes, std::function<bool()> isCancelled) {
    std::unique_ptr<CSftpSession> session(new CSftpSession);
    // One test is shared by the lanes and called from each lane's own thread, so it must bear
    // being called from several threads at once. It is not asked while the connections are being
    // made.
    session->m_cancel = std::move(isCancelled);
    const std::string url = SftpServerOf(address);
    const std::size_t count = static_cast<std::size_t>(std::max(1, nLanes));
    // The first connection tells whether the server can be reached at all; the others are made
    // side by side.
    auto first = std::make_unique<CSftpLane>();
    if (FsResult made = first->Connect(address, url); !made) {
        return made;
    }
    session->m_lanes.push_back(std::move(first));
    // Both vectors have their full size before the threads start, and each thread writes only to
    // its own index, so no lock is needed until they are joined.
    std::vector<std::unique_ptr<CSftpLane>> more(count - 1);
    std::vector<FsResult> results(count - 1);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        threads.emplace_back([&, i] {
            more[i] = std::make_unique<CSftpLane>();
            results[i] = more[i]->Connect(address, url);
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        // A server that takes fewer connections at once still serves the ones it took.
        if (results[i]) {
            session->m_lanes.push_back(std::move(more[i]));
        }
    }
    // What the first connection offers is taken to hold for the others, as they reach the same
    // server. Each flag turns on a shorter or stronger way of working; where it is off, the
    // methods below fall back or leave the step out.
    const auto& ext = session->m_lanes.front()->Extensions();
    session->m_bPosixRename = ext.contains("posix-rename@openssh.com");
    session->m_bFsync = ext.contains("fsync@openssh.com");
    session->m_bLsetstat = ext.contains("lsetstat@openssh.com");
    session->m_bStatvfs = ext.contains("statvfs@openssh.com");
    for (auto& lane : session->m_lanes) {
        // Started only now, when the version exchanges are over: those read the channel directly
        // and without the lock.
        lane->StartThread(&session->m_cancel);
    }
    return session;
}

CSftpSession::~CSftpSession() {
    StopFlusher();
}

// With enough lanes the first one is kept for single requests (a look, a new folder, a
// rename): a run's walk waits on each of those in turn, and behind a batch of writes on the
// same lane it would wait for the batch too.
CSftpLane& CSftpSession::QuickLane() {
    return m_lanes.size() > 2 ? *m_lanes.front() : NextLane();
}

CSftpLane& CSftpSession::NextLane() {
    // The lane with the fewest requests in flight: a server answers each lane's requests in
    // turn. Ties go round, so that the lanes share the work.
    const std::size_t first = m_lanes.size() > 2 ? 1 : 0;
    const std::size_t count = m_lanes.size() - first;
    const std::size_t start = m_nNext.fetch_add(1, std::memory_order_relaxed);
    CSftpLane* best = m_lanes[first + start % count].get();
    std::size_t nLeast = best->InFlight();
    for (std::size_t i = 1; i < count; ++i) {
        CSftpLane& lane = *m_lanes[first + (start + i) % count];
        const std::size_t n = lane.InFlight();
        if (n < nLeast) {
            best = &lane;
            nLeast = n;
        }
    }
    return *best;
}

FsResultOr<FsStat> CSftpSession::Lstat(const std::string& path) {
    CPacket packet(FXP_LSTAT);
    packet.Str(path);
    return AttrsOf(QuickLane().Call(Body(packet)), path);
}

FsResultOr<FsStat> CSftpSession::Stat(const std::string& path) {
    CPacket packet(FXP_STAT);
    packet.Str(path);
    return AttrsOf(QuickLane().Call(Body(packet)), path);
}

// Reads the folder in as many goes as the server needs, on the lane that opened the handle. When a
// later go fails, the entries read so far stay in the listing beside the failure, so callers must
// test result before taking it as complete.
FsListing CSftpSession::List(const std::string& path) {
    FsListing listing;
    CSftpLane& lane = NextLane();
    CPacket open(FXP_OPENDIR);
    open.Str(path);
    const FsResultOr<std::string> handle = HandleOf(lane.Call(Body(open)), path);
    if (!handle) {
        listing.result = handle.Result();
        return listing;
    }
    for (;;) {
        CPacket read(FXP_READDIR);
        read.Str(*handle);
        const SftpReply reply = lane.Call(Body(read));
        if (reply.type != FXP_NAME || reply.nLost != 0) {
            // ENODATA is the server's way of saying that all names were given; listing.result is
            // then left as it started.
            if (reply.Status() != ENODATA) {
                listing.result = reply.Result(path);
            }
            break;
        }
        CReader reader(reply.payload);
        const std::uint32_t count = reader.U32();
        for (std::uint32_t i = 0; i < count && reader.Ok(); ++i) {
            FsDirEntry entry;
            entry.strName = reader.Str();
            reader.Str(); // the long name, made for people
            entry.stat = reader.Attrs();
            if (!reader.Ok()) {
                break;
            }
            if (entry.strName == "." || entry.strName == "..") {
                continue;
            }
            entry.stat.nInode = Fnv(JoinPath(path, entry.strName));
            listing.entries.push_back(std::move(entry));
        }
        if (!reader.Ok()) {
            listing.result = FsResult::Error(EPROTO, path);
            break;
        }
    }
    CPacket close(FXP_CLOSE);
    close.Str(*handle);
    // The reply is not waited for. Dropping a future made from a promise does not block, and a
    // failed close of a folder handle costs the listing nothing.
    lane.Send({Body(close)});
    return listing;
}

FsResult CSftpSession::MakeFolder(const std::string& path, std::uint32_t nMode) {
    CPacket packet(FXP_MKDIR);
    FsStat st;
    st.nMode = nMode;
    packet.Str(path).Attrs(ATTR_PERMISSIONS, st);
    FsResult made = QuickLane().Call(Body(packet)).Result(path);
    if (made.nCode == EIO) {
        // Servers answer "failure" for a name that is taken.
        if (const FsResultOr<FsStat> there = Lstat(path); there && there->type != FsType::Missing) {
            return FsResult::Error(EEXIST, path);
        }
    }
    return made;
}

FsResult CSftpSession::RemoveFolder(const std::string& path) {
    CPacket packet(FXP_RMDIR);
    packet.Str(path);
    FsResult removed = QuickLane().Call(Body(packet)).Result(path);
    // A general failure may mean that the folder still holds something. Only a listing that
    // succeeds and has entries turns it into ENOTEMPTY; otherwise the first answer stands.
    if (removed.nCode == EIO) {
        if (const FsListing left = List(path); left.result && !left.entries.empty()) {
            return FsResult::Error(ENOTEMPTY, path);
        }
    }
    return removed;
}

FsResult CSftpSession::RemoveFile(const std::string& path) {
    CPacket packet(FXP_REMOVE);
    packet.Str(path);
    return QuickLane().Call(Body(packet)).Result(path);
}

FsResult CSftpSession::Rename(const std::string& from, const std::string& to, bool bReplace) {
    // posix-rename puts the new file in the old one's place in one step. The plain rename below
    // refuses a taken name, which is just what is wanted when bReplace is false.
    if (bReplace && m_bPosixRename) {
        CPacket packet(FXP_EXTENDED);
        packet.Str("posix-rename@openssh.com").Str(from).Str(to);
        return QuickLane().Call(Body(packet)).Result(from);
    }
    CPacket packet(FXP_RENAME);
    packet.Str(from).Str(to);
    FsResult renamed = QuickLane().Call(Body(packet)).Result(from);
    if (renamed.nCode == EIO) {
        // Reached when the server gives no reason: the look tells a taken name from other
        // troubles. If nothing has the name, the rename failed for a cause of its own and that
        // failure is returned.
        if (const FsResultOr<FsStat> there = Lstat(to); there && there->type != FsType::Missing) {
            if (!bReplace) {
                return FsResult::Error(EEXIST, to);
            }
            // A server without posix-rename: the old one goes first. The name is empty for
            // that moment, never half-written.
            if (FsResult removed = RemoveFile(to); !removed) {
                return removed;
            }
            CPacket again(FXP_RENAME);
            again.Str(from).Str(to);
            return QuickLane().Call(Body(again)).Result(from);
        }
    }
    return renamed;
}

FsResult CSftpSession::SetAttributes(const std::string& path, const FsStat& st, bool bTimes,
                                     bool bFollow) {
    const std::uint32_t flags = ATTR_PERMISSIONS | (bTimes ? std::uint32_t{ATTR_ACMODTIME} : 0U);
    if (!bFollow) {
        // Without lsetstat a link's times cannot be set over this protocol, so nothing is sent and
        // the call counts as done. With it only times are asked for: a link's permission bits are
        // left out, although flags names them for the other way.
        if (!m_bLsetstat) {
            return FsResult::Success();
        }
        CPacket packet(FXP_EXTENDED);
        packet.Str("lsetstat@openssh.com")
            .Str(path)
            .Attrs(bTimes ? std::uint32_t{ATTR_ACMODTIME} : 0U, st);
        return QuickLane().Call(Body(packet)).Result(path);
    }
    CPacket packet(FXP_SETSTAT);
    packet.Str(path).Attrs(flags, st);
    return QuickLane().Call(Body(packet)).Result(path);
}

void CSftpSession::SetAttributesLater(const std::string& path, const FsStat& st) {
    CPacket packet(FXP_SETSTAT);
    packet.Str(path).Attrs(ATTR_PERMISSIONS | ATTR_ACMODTIME, st);
    std::vector<std::string> one;
    one.push_back(Body(packet));
    // The future is dropped, so a failure is not reported. As lanes are separate connections, a
    // later request on another lane may be carried out before this one.
    NextLane().Send(std::move(one));
}

std::uint64_t CSftpSession::NumberOf(std::string_view name) {
    return Fnv(name);
}

FsResultOr<std::string> CSftpSession::ReadLink(const std::string& path) {
    CPacket packet(FXP_READLINK);
    packet.Str(path);
    return OneName(QuickLane().Call(Body(packet)), path);
}

FsResult CSftpSession::MakeSymlink(const std::string& target, const std::string& path) {
    // OpenSSH's server takes the target first, against the draft's order; every server in use
    // follows it.
    CPacket packet(FXP_SYMLINK);
    packet.Str(target).Str(path);
    FsResult made = QuickLane().Call(Body(packet)).Result(path);
    if (made.nCode == EIO) {
        if (const FsResultOr<FsStat> there = Lstat(path); there && there->type != FsType::Missing) {
            return FsResult::Error(EEXIST, path);
        }
    }
    return made;
}

FsResultOr<std::string> CSftpSession::RealPath(const std::string& path) {
    CPacket packet(FXP_REALPATH);
    packet.Str(path);
    return OneName(QuickLane().Call(Body(packet)), path);
}

std::optional<std::uint64_t> CSftpSession::FreeBytes(const std::string& path) {
    // No value means "not known" and not "full", so callers must treat the two apart.
    if (!m_bStatvfs) {
        return std::nullopt;
    }
    CPacket packet(FXP_EXTENDED);
    packet.Str("statvfs@openssh.com").Str(path);
    const SftpReply reply = QuickLane().Call(Body(packet));
    if (reply.type != FXP_EXTENDED_REPLY || reply.nLost != 0) {
        return std::nullopt;
    }
    CReader reader(reply.payload);
    reader.U64(); // f_bsize
    // The reply has no field names, so the unused numbers must be read as well to reach the right
    // ones. The free space is the blocks open to ordinary users times the fragment size: 20 blocks
    // of 4096 give 81920 bytes.
    const std::uint64_t frsize = reader.U64();
    reader.U64(); // f_blocks
    reader.U64(); // f_bfree
    const std::uint64_t bavail = reader.U64();
    if (!reader.Ok()) {
        return std::nullopt;
    }
    return frsize * bavail;
}

FsResult CSftpSession::FailedWrite(FsResult failed, const std::string& path) {
    // A server says "failure" for a full disk; where it tells its free space, say which.
    if (failed.nCode == EIO) {
        if (const std::optional<std::uint64_t> free = FreeBytes(GetParentPath(path));
            free && *free < 2 * kBlock) {
            return FsResult::Error(ENOSPC, path);
        }
    }
    return failed;
}

// Writes the open file fd under the temporary name path; giving it finalPath is left to the
// caller. On failure or cancellation the file at path is removed again, except when the open
// failed and it was never made.
FsResult CSftpSession::Upload(int fd, const FsStat& st, const std::string& path,
                              const std::string& finalPath, const FsAbortTest& isAborted,
                              bool* pbNew) {
    CSftpLane& lane = NextLane();
    // Whether it replaces a copy, asked in the same go: such data is flushed before it takes
    // the name, new files all together at the end (FlushWritten).
    std::vector<std::string> first;
    AskOpenAndLook(first, path, finalPath);
    std::vector<std::future<SftpReply>> opened = lane.Send(std::move(first));
    const FsResultOr<std::string> handle = HandleOf(opened[0].get(), path);
    const FsResultOr<FsStat> there = AttrsOf(opened[1].get(), finalPath);
    if (!handle) {
        return OpenFailure(handle.Result(), path);
    }
    // If the look itself fails, the name is taken to be in use: the data is then flushed now,
    // which costs time but puts no existing copy at risk.
    const bool bReplaces = !there || there->type != FsType::Missing;
    FsResult result = WriteBlocks(lane, fd, st.nSize, *handle, path, isAborted);
    // Its bits and times, its data on the server's disk, closed: in one go.
    std::vector<std::string> finish;
    // After a failed write the file will be removed, so its attributes and flush are left out; the
    // close is still sent, to give the handle back.
    if (result) {
        AskAttrsAndSync(finish, *handle, st, m_bFsync && bReplaces);
    }
    AskClose(finish, *handle);
    for (auto& reply : lane.Send(std::move(finish))) {
        // The close is waited for here, unlike that of a file only read, since a server may report
        // a write error as late as this.
        KeepFirstFailure(result, reply.get().Result(path));
    }
    if (!result) {
        // Asked before the file goes, while the disk is as full as the write found it.
        FsResult failed = result.nCode == ECANCELED ? result : FailedWrite(std::move(result), path);
        RemoveFile(path);
        return failed;
    }
    if (pbNew) {
        *pbNew = !bReplaces;
    }
    return result;
}

// Uploads many small files in two goes for the whole batch instead of several for each file: first
// the opens and looks, then the data, attributes and closes. One job's failure is kept in its own
// result and does not stop the rest. The data of the batch is held in memory together.
void CSftpSession::UploadMany(std::vector<UploadJob>& jobs) {
    CSftpLane& lane = NextLane();
    std::vector<std::string> first;
    for (const UploadJob& job : jobs) {
        AskOpenAndLook(first, job.path, job.finalPath);
    }
    std::vector<std::future<SftpReply>> opened = lane.Send(std::move(first));
    struct Open {
        std::string handle;
        bool bReplaces = false;
        std::size_t nFirst = 0; // its replies in the second go
        std::size_t nCount = 0;
    };
    std::vector<Open> open(jobs.size());
    std::vector<std::string> second;
    std::string data;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        UploadJob& job = jobs[i];
        // The first go has two replies per job, so job 1 has replies 2 and 3. Both are taken even
        // when the open failed, to keep to that count.
        const FsResultOr<std::string> handle = HandleOf(opened[2 * i].get(), job.path);
        const FsResultOr<FsStat> there = AttrsOf(opened[2 * i + 1].get(), job.finalPath);
        if (!handle) {
            job.result = OpenFailure(handle.Result(), job.path);
            continue;
        }
        open[i].handle = *handle;
        open[i].bReplaces = !there || there->type != FsType::Missing;
        // Jobs add different numbers of requests, so each notes its range. If job 0 adds a write,
        // attributes and a close, job 1 starts at 3, and with a flush as well its four replies are
        // 3 to 6.
        open[i].nFirst = second.size();
        if (FsResult read = AskWholeFile(second, job, *handle, data); !read) {
            job.result = std::move(read);
        } else {
            AskAttrsAndSync(second, *handle, job.st, m_bFsync && open[i].bReplaces);
        }
        AskClose(second, *handle);
        open[i].nCount = second.size() - open[i].nFirst;
    }
    std::vector<std::future<SftpReply>> written = lane.Send(std::move(second));
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        UploadJob& job = jobs[i];
        // No handle means that the open failed: the job has its result already, has no replies in
        // the second go, and made no file to remove.
        if (open[i].handle.empty()) {
            continue;
        }
        for (std::size_t k = open[i].nFirst; k < open[i].nFirst + open[i].nCount; ++k) {
            KeepFirstFailure(job.result, written[k].get().Result(job.path));
        }
        if (!job.result) {
            job.result = FailedWrite(std::move(job.result), job.path);
            RemoveFile(job.path);
        } else {
            job.bNew = !open[i].bReplaces;
        }
    }
}

std::vector<FsResult>
CSftpSession::RenameMany(const std::vector<std::pair<std::string, std::string>>& moves) {
    std::vector<FsResult> results;
    // Without posix-rename each move may need a look and a removal between its steps, so they
    // cannot go out together and are done one by one. Either way there is one result per move, in
    // the order of moves.
    if (!m_bPosixRename) {
        for (const auto& [from, to] : moves) {
            results.push_back(Rename(from, to, true));
        }
        return results;
    }
    std::vector<std::string> bodies;
    for (const auto& [from, to] : moves) {
        CPacket packet(FXP_EXTENDED);
        packet.Str("posix-rename@openssh.com").Str(from).Str(to);
        bodies.push_back(Body(packet));
    }
    std::vector<std::future<SftpReply>> replies = NextLane().Send(std::move(bodies));
    for (std::size_t i = 0; i < moves.size(); ++i) {
        results.push_back(replies[i].get().Result(moves[i].first));
    }
    return results;
}

void CSftpSession::NoteWritten(const std::string& finalPath) {
    // A server without the fsync extension offers no way to flush, so nothing is remembered and
    // FlushWritten has nothing to do.
    if (!m_bFsync) {
        return;
    }
    std::lock_guard lock(m_unflushedMutex);
    m_unflushed.push_back(finalPath);
    if (m_unflushed.size() >= kFlushBehind) {
        // The thread is made when the first batch is full, so a short run does without it. The
        // mutex is held here, which keeps two callers from both starting one.
        if (!m_flusher.joinable()) {
            m_flusher = std::thread([this] { FlushBehind(); });
        }
        m_flushWake.notify_one();
    }
}

void CSftpSession::FlushBehind() {
    std::unique_lock lock(m_unflushedMutex);
    for (;;) {
        m_flushWake.wait(lock,
                         [this] { return m_bStopFlusher || m_unflushed.size() >= kFlushBehind; });
        if (m_bStopFlusher) {
            return;
        }
        std::vector<std::string> paths;
        // The whole list is taken and the lock given up during the flush, so NoteWritten can go on
        // adding. m_bFlushing tells FlushWritten that paths are in hand which are no longer in the
        // list.
        paths.swap(m_unflushed);
        m_bFlushing = true;
        lock.unlock();
        FsResult flushed = FlushAll(paths);
        lock.lock();
        m_bFlushing = false;
        // Only the first failure is kept, until FlushWritten hands it out; nobody waits on this
        // thread who could be told now.
        if (!flushed && m_flushFailed) {
            m_flushFailed = std::move(flushed);
        }
        m_flushDone.notify_all();
    }
}

void CSftpSession::StopFlusher() {
    {
        std::lock_guard lock(m_unflushedMutex);
        // Ends the thread after the flush it has in hand, if any. Paths still in the list are not
        // flushed by this, so FlushWritten must be called before the session goes if they are to
        // be.
        m_bStopFlusher = true;
    }
    m_flushWake.notify_one();
    if (m_flusher.joinable()) {
        m_flusher.join();
    }
}

FsResult CSftpSession::FlushWritten() {
    std::vector<std::string> paths;
    FsResult failed;
    {
        // What the flush behind the copy has in hand is waited for, then the rest is done.
        std::unique_lock lock(m_unflushedMutex);
        // If the thread was woken but has not taken its batch yet, this call takes the list
        // instead, and the thread finds too little and goes on waiting.
        m_flushDone.wait(lock, [this] { return !m_bFlushing; });
        paths.swap(m_unflushed);
        // Handing the failure out also clears it, so the next call reports only what happened
        // since. A failure from behind the copy goes before one of the flush below, as it came
        // first.
        failed = std::exchange(m_flushFailed, FsResult::Success());
    }
    FsResult flushed = FlushAll(paths);
    return failed ? flushed : failed;
}

FsResult CSftpSession::FlushAll(const std::vector<std::string>& paths) {
    if (paths.empty()) {
        return FsResult::Success();
    }
    // Every lane flushes its share side by side, many files in flight on each: the server's
    // disk then takes them in few commits.
    const std::size_t lanes = m_lanes.size();
    std::vector<FsResult> results(lanes);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < lanes; ++i) {
        threads.emplace_back([&, i] {
            std::vector<std::string> mine;
            // Deals the paths out in turn: of five paths on two lanes, the first takes 0, 2 and 4
            // and the second 1 and 3. This uses the lane QuickLane keeps as well.
            for (std::size_t k = i; k < paths.size(); k += lanes) {
                mine.push_back(paths[k]);
            }
            results[i] = FlushOnLane(*m_lanes[i], mine);
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (FsResult& result : results) {
        if (!result) {
            return result;
        }
    }
    return FsResult::Success();
}

FsResult CSftpSession::FlushOnLane(CSftpLane& lane, const std::vector<std::string>& paths) {
    // At most this many files of one lane's share are opened together, which bounds the handles
    // the server must keep at a time.
    constexpr std::size_t kWindow = 64;
    for (std::size_t at = 0; at < paths.size(); at += kWindow) {
        const std::size_t end = std::min(paths.size(), at + kWindow);
        std::vector<std::string> opens;
        for (std::size_t k = at; k < end; ++k) {
            CPacket open(FXP_OPEN);
            // The file was closed after its upload, so it is opened again by its final name, for
            // reading only: the flush needs a handle and changes nothing.
            open.Str(paths[k]).U32(FXF_READ).Attrs(0, FsStat{});
            opens.push_back(Body(open));
        }
        std::vector<std::future<SftpReply>> handles = lane.Send(std::move(opens));
        std::vector<std::string> finish;
        std::vector<std::size_t> which;
        for (std::size_t k = at; k < end; ++k) {
            const FsResultOr<std::string> handle = HandleOf(handles[k - at].get(), paths[k]);
            if (!handle) {
                // Gone since (a later step of the run moved it on): nothing to flush.
                if (handle.Result().nCode == ENOENT) {
                    continue;
                }
                return handle.Result();
            }
            CPacket sync(FXP_EXTENDED);
            sync.Str("fsync@openssh.com").Str(*handle);
            CPacket close(FXP_CLOSE);
            close.Str(*handle);
            finish.push_back(Body(sync));
            finish.push_back(Body(close));
            which.push_back(k);
        }
        std::vector<std::future<SftpReply>> done = lane.Send(std::move(finish));
        for (std::size_t j = 0; j < done.size(); ++j) {
            // Each file left in which has two replies, its flush and its close. If path 1 of three
            // is gone, which holds 0 and 2, and replies 2 and 3 both lead to path 2.
            if (FsResult flushed = done[j].get().Result(paths[which[j / 2]]); !flushed) {
                return flushed;
            }
        }
    }
    return FsResult::Success();
}

// Makes a file from data held in memory. The blocks, the flush and the close go out in one go
// without a window, so it suits short contents. When a step after the open fails, the file is
// removed again and no partial one stays.
FsResult CSftpSession::WriteNew(const std::string& path, std::string_view data,
                                std::uint32_t nMode) {
    CSftpLane& lane = NextLane();
    CPacket open(FXP_OPEN);
    FsStat st;
    st.nMode = nMode;
    open.Str(path).U32(FXF_WRITE | FXF_CREAT | FXF_EXCL).Attrs(ATTR_PERMISSIONS, st);
    const FsResultOr<std::string> handle = HandleOf(lane.Call(Body(open)), path);
    if (!handle) {
        return handle.Result();
    }
    std::vector<std::string> bodies;
    for (std::size_t offset = 0; offset < data.size(); offset += kBlock) {
        CPacket write(FXP_WRITE);
        write.Str(*handle).U64(offset).Str(data.substr(offset, kBlock));
        bodies.push_back(Body(write));
    }
    if (m_bFsync) {
        CPacket sync(FXP_EXTENDED);
        sync.Str("fsync@openssh.com").Str(*handle);
        bodies.push_back(Body(sync));
    }
    CPacket close(FXP_CLOSE);
    close.Str(*handle);
    bodies.push_back(Body(close));
    FsResult result = FsResult::Success();
    // The loop runs through the replies to the end even after a failure, so the removal below does
    // not start while writes are still under way.
    for (auto& reply : lane.Send(std::move(bodies))) {
        if (FsResult done = reply.get().Result(path); !done && result) {
            result = done;
        }
    }
    if (!result) {
        FsResult failed = FailedWrite(std::move(result), path);
        RemoveFile(path);
        return failed;
    }
    return result;
}

// Hands the file to sink in order from offset 0, though many blocks are asked for ahead. The size
// is not asked first: reading goes on until the server reports the end.
FsResult CSftpSession::Download(const std::string& path, const SftpSink& sink,
                                const FsAbortTest& isAborted) {
    CSftpLane& lane = NextLane();
    CPacket open(FXP_OPEN);
    open.Str(path).U32(FXF_READ).Attrs(0, FsStat{});
    const FsResultOr<std::string> handle = HandleOf(lane.Call(Body(open)), path);
    if (!handle) {
        return handle.Result();
    }
    struct Asked {
        std::uint64_t nOffset;
        std::future<SftpReply> reply;
    };
    std::deque<Asked> inFlight;
    std::uint64_t next = 0;
    bool bEnd = false;
    FsResult result = FsResult::Success();
    // For 100000 bytes the first block comes whole; the second brings 34464, and the request for
    // its other 31072 meets the end. bEnd then stops new requests, and those already sent past the
    // end are taken in, each with the same answer, before the loop is done.
    while (result && !(bEnd && inFlight.empty())) {
        while (!bEnd && inFlight.size() < kBlocksInFlight) {
            inFlight.push_back(Asked{next, AskRead(lane, *handle, next, kBlock)});
            next += kBlock;
        }
        Asked asked = std::move(inFlight.front());
        inFlight.pop_front();
        SftpReply reply = asked.reply.get();
        std::uint64_t at = asked.nOffset;
        result = TakeBlock(lane, *handle, reply, at, at + kBlock, sink, path);
        // TakeBlock succeeded but its last answer was not data: either the regular end of the
        // file, or an error that it left in reply for this test.
        if (result && (reply.type != FXP_DATA || reply.nLost != 0)) {
            if (reply.Status() == ENODATA) {
                bEnd = true;
            } else {
                result = reply.Result(path);
            }
        }
        if (result && isAborted && isAborted(static_cast<std::int64_t>(at))) {
            result = FsResult::Error(ECANCELED, path);
        }
    }
    // After a failure or a cancelled run the requests already sent still have replies coming. They
    // are taken and dropped here, before the handle they read through is closed.
    for (Asked& asked : inFlight) {
        asked.reply.get();
    }
    CPacket close(FXP_CLOSE);
    close.Str(*handle);
    lane.Send({Body(close)});
    return result;
}
