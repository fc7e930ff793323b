#pragma once

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

namespace kivo::test
{

// Compares a drawn picture with tests/stage/references/<name>.png, with a tolerance
// for the small rounding differences of other Qt builds. With
// KIVO_WRITE_STAGE_REFERENCES set it writes the reference instead (see
// scripts/stage-references); a failure keeps the drawn picture beside the build.
::testing::AssertionResult matchesReference(const QString& name, const QImage& picture);

// The same for the references of another area, kept in `folder` (relative to the
// source tree, e.g. "tests/design/references"); KIVO_WRITE_REFERENCES writes them.
::testing::AssertionResult matchesReference(const QString& folder, const QString& name, const QImage& picture);

} // namespace kivo::test
