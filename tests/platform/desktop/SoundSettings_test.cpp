// The desktop's sound settings: found by their fixed names on PATH, and started as a
// process of their own; nothing where none is installed.

#include "platform/desktop/SoundSettings.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using kivo::test::freshFolder;
using kivo::test::kEventCeiling;
using kivo::test::waitUntil;

namespace
{

// A stand-in program at `folder`/`name` that writes its arguments into `folder`/ran.
void standIn(const QString& folder, const QString& name)
{
    const QString path = QDir(folder).filePath(name);
    kivo::test::put(path, QStringLiteral("#!/bin/sh\necho \"$0 $*\" > '%1/ran'\n").arg(folder).toUtf8());
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

// PATH for one scope.
class PathFor
{
public:
    explicit PathFor(const QString& path)
        : saved_(qgetenv("PATH"))
    {
        qputenv("PATH", path.toLocal8Bit());
    }
    ~PathFor() { qputenv("PATH", saved_); }

private:
    QByteArray saved_;
};

} // namespace

TEST(SoundSettings, TheVolumeControlFirstThenGnomesSoundPageElseNothing)
{
    const QString both = freshFolder(QStringLiteral("both"));
    standIn(both, QStringLiteral("pavucontrol"));
    standIn(both, QStringLiteral("gnome-control-center"));
    const QString gnome = freshFolder(QStringLiteral("gnome"));
    standIn(gnome, QStringLiteral("gnome-control-center"));
    const QString none = freshFolder(QStringLiteral("none"));
    const struct {
        const char* what;
        QString path;
        std::optional<platform::desktop::SettingsProgram> found;
    } cases[] = {
        { "both", both, platform::desktop::SettingsProgram { both + QStringLiteral("/pavucontrol"), {} } },
        { "GNOME's only", gnome,
            platform::desktop::SettingsProgram { gnome + QStringLiteral("/gnome-control-center"), { "sound" } } },
        { "neither", none, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PathFor path(c.path);
        EXPECT_EQ(platform::desktop::soundSettings(), c.found);
    }
}

TEST(SoundSettings, OpeningStartsTheProgramFoundAndNothingElse)
{
    const QString gnome = freshFolder(QStringLiteral("gnome-opened"));
    standIn(gnome, QStringLiteral("gnome-control-center"));
    {
        PathFor path(gnome);
        ASSERT_TRUE(platform::desktop::openSoundSettings());
    }
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(gnome + QStringLiteral("/ran")); }, kEventCeiling));
    EXPECT_EQ(kivo::test::contents(gnome + QStringLiteral("/ran")).trimmed(),
        (gnome + QStringLiteral("/gnome-control-center sound")).toUtf8());

    PathFor path(freshFolder(QStringLiteral("nothing-installed")));
    EXPECT_FALSE(platform::desktop::openSoundSettings());
}
