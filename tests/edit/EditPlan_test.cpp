#include "edit/EditPlan.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

TEST(EditPlanFile, EmptyPlanWritesExactlyItsSixListKeys)
{
    const QString folder = kivo::test::freshFolder();
    ASSERT_TRUE(EditPlan {}.write(folder + QStringLiteral("/Kivo 1.mov")));
    EXPECT_EQ(readFile(folder + QStringLiteral("/Kivo 1.edits.json")).toStdString(),
              "{\n"
              "    \"cuts\": [\n"
              "    ],\n"
              "    \"masks\": [\n"
              "    ],\n"
              "    \"skips\": [\n"
              "    ],\n"
              "    \"splits\": [\n"
              "    ],\n"
              "    \"taps\": [\n"
              "    ],\n"
              "    \"zooms\": [\n"
              "    ]\n"
              "}\n");
}

} // namespace
