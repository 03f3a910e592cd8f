/*
 * Turns an errno number into its symbolic name by trying a fixed table first, then glibc's own
 * lookup where that exists, and last the bare number, so a caller gets some text for every value.
 */
#include "platform/ErrorName.h"

#include <cerrno>
#include <cstring>

namespace {

struct NamedCode {
    int nCode;
    const char* pszName;
};

// The errors a backup meets; the C library knows the rest where it can say.
constexpr NamedCode kNames[] = {
    {EPERM, "EPERM"},
    {ENOENT, "ENOENT"},
    {EIO, "EIO"},
    {ENXIO, "ENXIO"},
    {EBADF, "EBADF"},
    {EAGAIN, "EAGAIN"},
    {ENOMEM, "ENOMEM"},
    {EACCES, "EACCES"},
    {EBUSY, "EBUSY"},
    {EEXIST, "EEXIST"},
    {EXDEV, "EXDEV"},
    {ENODEV, "ENODEV"},
    {ENOTDIR, "ENOTDIR"},
    {EISDIR, "EISDIR"},
    {EINVAL, "EINVAL"},
    {EMFILE, "EMFILE"},
    {ETXTBSY, "ETXTBSY"},
    {EFBIG, "EFBIG"},
    {ENOSPC, "ENOSPC"},
    {EROFS, "EROFS"},
    {EMLINK, "EMLINK"},
    {ENAMETOOLONG, "ENAMETOOLONG"},
    {ENOSYS, "ENOSYS"},
    {ENOTEMPTY, "ENOTEMPTY"},
    {ELOOP, "ELOOP"},
    {EOPNOTSUPP, "EOPNOTSUPP"},
    {ECANCELED, "ECANCELED"},
    {ESTALE, "ESTALE"},
    {EDQUOT, "EDQUOT"},
    {ENOTCONN, "ENOTCONN"},
    {ETIMEDOUT, "ETIMEDOUT"},
    {EILSEQ, "EILSEQ"},
};

} // namespace

std::string ErrorCodeName(int code) {
    // The first match wins: on Linux EWOULDBLOCK has the number of EAGAIN, so it comes out as
    // "EAGAIN".
    for (const NamedCode& named : kNames) {
        if (named.nCode == code) {
            return named.pszName;
        }
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    // This glibc extension returns null for a number it doesn't know, so the test must come before
    // the conversion to std::string.
    if (const char* name = ::strerrorname_np(code)) {
        return name;
    }
#endif
    // The sign is kept: -5 gives "E-5".
    return "E" + std::to_string(code);
}
