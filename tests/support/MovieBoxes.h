#pragma once

#include <QByteArray>

#include <utility>
#include <vector>

namespace kivo::test
{

// The top-level boxes of a movie file, in file order: each one's type and the offset
// where it ends. Stops at a box too short to be one (a file cut inside a header).
inline std::vector<std::pair<QByteArray, qint64>> movieBoxEnds(const QByteArray& bytes)
{
    std::vector<std::pair<QByteArray, qint64>> out;
    for (qint64 at = 0; at + 8 <= bytes.size();) {
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
        const qint64 size = (qint64(p[0]) << 24) | (qint64(p[1]) << 16) | (qint64(p[2]) << 8) | p[3];
        if (size < 8)
            break;
        out.emplace_back(bytes.mid(at + 4, 4), at + size);
        at += size;
    }
    return out;
}

} // namespace kivo::test
