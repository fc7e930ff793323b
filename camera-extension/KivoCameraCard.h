#pragma once

#include <QImage>
#include <QString>

// The idle card that "Kivo Camera" shows while no frames come from Kivo. Needs a
// QGuiApplication (fonts); kivo-camera runs it on the offscreen platform.
namespace KivoCameraCard
{

// A BGRA picture (premultiplied ARGB32 in memory) of the given size, or a null image
// when it cannot be made.
QImage draw(int width, int height, const QString& title, const QString& subtitle);

} // namespace KivoCameraCard
