#include "FileIo.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ltflat {

// False with errno set.
bool WriteAll(int fd, const char *p, std::int64_t n, std::int64_t off)
{
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, static_cast<std::size_t>(n), off);
        if (w < 0 && errno == EINTR) continue;
        if (w == 0) errno = EIO;
        if (w <= 0) return false;
        p += w;
        n -= w;
        off += w;
    }
    return true;
}

// A file shorter than the job is the posix back end's to report.
bool ReadAll(int fd, char *p, std::int64_t n, std::int64_t off)
{
    while (n > 0) {
        const ssize_t r = ::pread(fd, p, static_cast<std::size_t>(n), off);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= r;
        off += r;
    }
    return true;
}

static std::uint32_t BigEndian32(const unsigned char *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// A file taken back from being skipped has its bytes copied out of the part file a
// whole slot at a time, and a read that ends early there fails the torrent. The part
// file's last slot ends early whenever the piece in it is not all there yet, so the
// file is lengthened to end on a whole slot first: the missing bytes read as zeros, as
// the holes in earlier slots do, and come later like any other block not yet fetched.
// The layout: big-endian piece count and piece size, then a slot index per piece (-1 for
// none), the header rounded up to 1 KiB, then the slots. Anything else is left alone.
void EndPartFileOnWholeSlot(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    unsigned char head[8];
    if (ReadAll(fd, reinterpret_cast<char *>(head), sizeof head, 0)) {
        const std::int64_t pieces = BigEndian32(head), pieceSize = BigEndian32(head + 4);
        if (pieces > 0 && pieces < (1 << 24) && pieceSize > 0 && pieceSize <= (1 << 28)) {
            const std::int64_t header = ((2 + pieces) * 4 + 1023) & ~std::int64_t(1023);
            std::vector<unsigned char> slots(static_cast<std::size_t>(pieces) * 4);
            std::int64_t used = 0;
            if (ReadAll(fd, reinterpret_cast<char *>(slots.data()), std::int64_t(slots.size()), 8)) {
                for (std::size_t i = 0; i < slots.size(); i += 4) {
                    const std::int64_t slot = static_cast<std::int32_t>(BigEndian32(&slots[i]));
                    if (slot >= 0 && slot < pieces) used = std::max(used, slot + 1);
                }
            }
            struct stat st
            {
            };
            const std::int64_t whole = header + used * pieceSize;
            if (used > 0 && ::fstat(fd, &st) == 0 && st.st_size < whole) {
                const int ignored = ::ftruncate(fd, whole);
                (void)ignored;
            }
        }
    }
    ::close(fd);
}

} // namespace ltflat
