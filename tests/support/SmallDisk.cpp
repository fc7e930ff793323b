#include "support/SmallDisk.h"

#include "support/TestSupport.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kivo::test
{

SmallDisk::SmallDisk(const QString& name, qint64 bytes, qint64 inodes)
    : path_(freshFolder(name))
{
    QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (inodes > 0)
        options += ",nr_inodes=" + QByteArray::number(inodes);
    if (::mount("tmpfs", QFile::encodeName(path_).constData(), "tmpfs", 0, options.constData()) != 0) {
        reason_ = QStringLiteral("tmpfs could not be mounted at %1: %2")
                      .arg(path_, QString::fromUtf8(std::strerror(errno)));
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk()
{
    if (mounted_)
        ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
}

namespace
{

__user_cap_header_struct capHeader()
{
    return { _LINUX_CAPABILITY_VERSION_3, 0 };
}

} // namespace

PermissionsHold::PermissionsHold()
{
    __user_cap_header_struct header = capHeader();
    __user_cap_data_struct data[2] {};
    EXPECT_EQ(::syscall(SYS_capget, &header, data), 0);
    std::memcpy(saved_, data, sizeof data);
    constexpr unsigned dac = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
    data[0].effective &= ~dac;
    EXPECT_EQ(::syscall(SYS_capset, &header, data), 0);
}

PermissionsHold::~PermissionsHold()
{
    __user_cap_header_struct header = capHeader();
    __user_cap_data_struct data[2] {};
    std::memcpy(data, saved_, sizeof data);
    ::syscall(SYS_capset, &header, data);
}

} // namespace kivo::test
