#include "platform/media/WholeFragments.h"

#include "platform/text/SystemError.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::media
{

namespace
{

struct Box {
    char type[4];
    int64_t size = 0; // header included
};

// The box header at `at`, or none when the file ends within it.
std::expected<std::optional<Box>, int> readBox(int fd, int64_t at, int64_t fileSize)
{
    std::array<unsigned char, 16> header {};
    if (fileSize - at < 8)
        return std::optional<Box>();
    const int64_t want = std::min<int64_t>(16, fileSize - at);
    int64_t got = 0;
    while (got < want) {
        const ssize_t n = ::pread(fd, header.data() + got, size_t(want - got), off_t(at + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(errno);
        if (n == 0)
            break;
        got += n;
    }
    if (got < 8)
        return std::optional<Box>();
    Box box;
    std::copy_n(header.data() + 4, 4, box.type);
    uint64_t size = (uint64_t(header[0]) << 24) | (uint64_t(header[1]) << 16) | (uint64_t(header[2]) << 8) | header[3];
    int64_t headerSize = 8;
    if (size == 1) {
        if (got < 16)
            return std::optional<Box>();
        size = 0;
        for (int i = 8; i < 16; ++i)
            size = (size << 8) | header[size_t(i)];
        headerSize = 16;
    } else if (size == 0) {
        size = uint64_t(fileSize - at); // runs to the end of the file
    }
    if (size < uint64_t(headerSize) || size > uint64_t(INT64_MAX))
        return std::optional<Box>(); // damaged: nothing from here on is whole
    box.size = int64_t(size);
    return std::optional(box);
}

bool is(const Box& box, const char (&type)[5])
{
    return std::equal(box.type, box.type + 4, type);
}

MediaError failure(int code, const QString& path)
{
    return MediaError { code == ENOSPC || code == EDQUOT ? MediaError::Reason::noSpace : MediaError::Reason::badPath,
        code, QStringLiteral("Could not repair the movie %1: %2").arg(path, SystemError::text(code)) };
}

} // namespace

std::expected<WholeExtent, MediaError> measureWholeFragments(int fd, const QString& path)
{
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        return std::unexpected(failure(errno, path));
    if (!S_ISREG(st.st_mode))
        return std::unexpected(
            MediaError { MediaError::Reason::badPath, 0, QStringLiteral("%1 is not a regular file.").arg(path) });
    const int64_t fileSize = int64_t(st.st_size);
    if (fileSize == 0)
        return WholeExtent {};
    int64_t at = 0;
    int64_t whole = 0;
    bool fragmentOpen = false; // a fragment header whose media data is still to come
    bool first = true;
    for (;;) {
        auto box = readBox(fd, at, fileSize);
        if (!box)
            return std::unexpected(failure(box.error(), path));
        if (first && (!*box || !is(**box, "ftyp")))
            return std::unexpected(MediaError {
                MediaError::Reason::unreadable, 0, QStringLiteral("%1 does not begin as a movie.").arg(path) });
        first = false;
        if (!*box || (*box)->size > fileSize - at)
            break;
        at += (*box)->size;
        if (is(**box, "moof"))
            fragmentOpen = true;
        else if (is(**box, "mdat"))
            fragmentOpen = false;
        if (!fragmentOpen)
            whole = at;
        if (at == fileSize)
            break;
    }
    return WholeExtent { whole, fileSize };
}

std::expected<WholeExtent, MediaError> measureWholeFragments(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(failure(errno, path));
    auto measured = measureWholeFragments(fd, path);
    ::close(fd);
    return measured;
}

std::expected<int64_t, MediaError> cutToWholeFragments(int fd, const QString& path)
{
    const auto measured = measureWholeFragments(fd, path);
    if (!measured)
        return std::unexpected(measured.error());
    if (measured->isCut() && ::ftruncate(fd, off_t(measured->wholeBytes)) != 0)
        return std::unexpected(failure(errno, path));
    return measured->wholeBytes;
}

std::expected<int64_t, MediaError> cutToWholeFragments(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(failure(errno, path));
    auto cut = cutToWholeFragments(fd, path);
    if (::close(fd) != 0 && cut)
        return std::unexpected(failure(errno, path));
    return cut;
}

MovieInput movieInput(const QString& path)
{
    const QByteArray file = "file:" + QFile::encodeName(path);
    const auto measured = measureWholeFragments(path);
    // What does not begin as a movie (a sound file, a file that cannot be read) is opened
    // as it is, and FFmpeg says what it makes of it.
    if (!measured || !measured->isCut())
        return { file, "file", 0 };
    // The subfile protocol reads the file up to `end` and reports that as its size; the
    // name after its options is opened as it stands, commas and all.
    return { "subfile,,start,0,end," + QByteArray::number(qlonglong(measured->wholeBytes)) + ",,:" + file,
        "subfile,file", measured->fileBytes - measured->wholeBytes };
}

} // namespace platform::media
