#pragma once

#include <QString>

namespace kivo::test
{

// A file system of `bytes` of its own (tmpfs), mounted for one test and unmounted
// when this goes: a second disk to move across, or one that fills up for real.
// Mounting needs root; `reason()` says why there is none.
class SmallDisk
{
public:
    // With `inodes`, the disk holds no more than that many files and folders: one
    // that refuses new files while those it holds still grow.
    SmallDisk(const QString& name, qint64 bytes, qint64 inodes = 0);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const QString& reason() const { return reason_; }
    const QString& path() const { return path_; }

private:
    QString path_;
    QString reason_;
    bool mounted_ = false;
};

// While alive, the calling thread opens and changes files as their permission bits
// say, as a person's own Kivo would: the tests run as root, whose power to read and
// write anything is put aside here (for this thread only, as setpriv would for a
// process) so that a refused file stays refused.
class PermissionsHold
{
public:
    PermissionsHold();
    ~PermissionsHold();
    PermissionsHold(const PermissionsHold&) = delete;
    PermissionsHold& operator=(const PermissionsHold&) = delete;

private:
    unsigned saved_[6] {};
};

} // namespace kivo::test
