#pragma once

#include <QHash>
#include <QList>
#include <QPainterPath>
#include <QString>

#include <optional>
#include <vector>

namespace Surfaces
{

// Reads the small subset of SVG that the kit's icons are written in: path, rect and
// circle elements, path data with M L H V C S Q A Z, fill="currentColor",
// stroke="none" and stroke-dasharray. Reading never fails as a whole: malformed markup
// yields less. No state is kept between calls.
namespace ProtoSVG
{

struct Element {
    QPainterPath path; // in the markup's own units
    bool fills = false;
    bool strokes = true;
    QList<double> dash; // empty for a solid line

    bool operator==(const Element&) const = default;
};

// Numbers past this size end a path (and count as 0 in attributes): the icons live in a
// 24-unit box, and such numbers only come from broken or hostile markup.
inline constexpr double kLargestNumber = 1e6;

class Tokens
{
public:
    explicit Tokens(const QString& data)
        : characters_(data)
    {
    }

    std::optional<double> number();
    std::optional<bool> flag();
    void skip();
    bool atEnd() const { return position_ >= characters_.size(); }
    QChar peek() const { return atEnd() ? QChar() : characters_[position_]; }
    void advance() { ++position_; }
    qsizetype position() const { return position_; }

private:
    QString characters_;
    qsizetype position_ = 0;
};

std::vector<Element> elements(const QString& markup);
QPainterPath path(const QString& data);
QHash<QString, QString> attributes(const QString& tagText);

} // namespace ProtoSVG

} // namespace Surfaces
