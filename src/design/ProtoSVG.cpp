#include "design/ProtoSVG.h"

#include <cmath>
#include <numbers>

namespace Surfaces::ProtoSVG
{

namespace
{

bool isSeparator(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char(',') || c == QLatin1Char('\n') || c == QLatin1Char('\t');
}

bool usable(double v)
{
    return std::isfinite(v) && std::abs(v) <= kLargestNumber;
}

// A whole attribute value as a C-locale number; no surrounding white space.
std::optional<double> readNumber(const QString& text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !usable(v))
        return std::nullopt;
    return v;
}

double numeric(const QHash<QString, QString>& attrs, const char* key)
{
    const auto it = attrs.constFind(QLatin1String(key));
    return it == attrs.constEnd() ? 0.0 : readNumber(*it).value_or(0.0);
}

// Endpoint-to-centre conversion with radius correction, then cubic pieces of at most a
// quarter turn each.
void addArc(QPainterPath& out, QPointF p1, double rx, double ry, double rotation, bool largeArc, bool sweep, QPointF p2)
{
    if (rx == 0 || ry == 0 || p1 == p2) {
        out.lineTo(p2);
        return;
    }
    rx = std::abs(rx);
    ry = std::abs(ry);
    const double phi = rotation * std::numbers::pi / 180;
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const double dx = (p1.x() - p2.x()) / 2, dy = (p1.y() - p2.y()) / 2;
    const double x1p = cosPhi * dx + sinPhi * dy;
    const double y1p = -sinPhi * dx + cosPhi * dy;
    const double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double rx2 = rx * rx, ry2 = ry * ry;
    const double denominator = rx2 * y1p * y1p + ry2 * x1p * x1p;
    double c = std::sqrt(std::max(0.0, (rx2 * ry2 - rx2 * y1p * y1p - ry2 * x1p * x1p) / denominator));
    if (largeArc == sweep)
        c = -c;
    const double cxp = c * rx * y1p / ry;
    const double cyp = -c * ry * x1p / rx;
    const double cx = cosPhi * cxp - sinPhi * cyp + (p1.x() + p2.x()) / 2;
    const double cy = sinPhi * cxp + cosPhi * cyp + (p1.y() + p2.y()) / 2;
    const QPointF u((x1p - cxp) / rx, (y1p - cyp) / ry);
    const QPointF v((-x1p - cxp) / rx, (-y1p - cyp) / ry);
    const double theta1 = std::atan2(u.y(), u.x());
    double delta = std::atan2(u.x() * v.y() - u.y() * v.x(), u.x() * v.x() + u.y() * v.y());
    if (sweep && delta < 0)
        delta += 2 * std::numbers::pi;
    else if (!sweep && delta > 0)
        delta -= 2 * std::numbers::pi;
    // Huge or degenerate input can make the angles meaningless; a line keeps the path
    // going to the right place.
    if (!std::isfinite(theta1) || !std::isfinite(delta) || !std::isfinite(cx) || !std::isfinite(cy)
        || !std::isfinite(rx) || !std::isfinite(ry)) {
        out.lineTo(p2);
        return;
    }
    const int n = int(std::ceil(std::abs(delta) / (std::numbers::pi / 2)));
    const int segments = n >= 2 ? std::min(n, 4) : 1;
    const double step = delta / segments;
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    auto point = [&](double t) {
        return QPointF(cx + rx * std::cos(t) * cosPhi - ry * std::sin(t) * sinPhi,
            cy + rx * std::cos(t) * sinPhi + ry * std::sin(t) * cosPhi);
    };
    auto direction = [&](double t) {
        return QPointF(-rx * std::sin(t) * cosPhi - ry * std::cos(t) * sinPhi,
            -rx * std::sin(t) * sinPhi + ry * std::cos(t) * cosPhi);
    };
    for (int i = 0; i < segments; ++i) {
        const double a = theta1 + i * step, b = a + step;
        const QPointF end = i == segments - 1 ? p2 : point(b);
        out.cubicTo(point(a) + k * direction(a), end - k * direction(b), end);
    }
}

} // namespace

void Tokens::skip()
{
    while (!atEnd() && isSeparator(characters_[position_]))
        ++position_;
}

std::optional<double> Tokens::number()
{
    skip();
    const qsizetype start = position_;
    qsizetype i = position_;
    const qsizetype size = characters_.size();
    if (i < size && (characters_[i] == QLatin1Char('+') || characters_[i] == QLatin1Char('-')))
        ++i;
    bool digit = false;
    bool dot = false;
    bool failed = false;
    while (i < size) {
        const QChar c = characters_[i];
        if (c.isNumber()) {
            digit = true;
            ++i;
        } else if (c == QLatin1Char('.')) {
            if (dot)
                break;
            dot = true;
            ++i;
        } else if (c == QLatin1Char('e') || c == QLatin1Char('E')) {
            if (!digit) {
                failed = true;
                break;
            }
            if (i + 1 < size && (characters_[i + 1].isNumber() || characters_[i + 1] == QLatin1Char('-'))) {
                i += 2;
                while (i < size && characters_[i].isNumber())
                    ++i;
            }
            break;
        } else {
            break;
        }
    }
    if (failed || !digit) {
        position_ = start;
        return std::nullopt;
    }
    bool ok = false;
    const double v = characters_.mid(start, i - start).toDouble(&ok);
    // An exponent too large to stay finite, or a coordinate far outside any icon, ends
    // the path like a missing number does.
    if (!ok || !usable(v)) {
        position_ = start;
        return std::nullopt;
    }
    position_ = i;
    return v;
}

std::optional<bool> Tokens::flag()
{
    skip();
    if (atEnd())
        return std::nullopt;
    const QChar c = characters_[position_];
    if (c == QLatin1Char('0') || c == QLatin1Char('1')) {
        ++position_;
        return c == QLatin1Char('1');
    }
    return std::nullopt;
}

QPainterPath path(const QString& data)
{
    QPainterPath out;
    Tokens t(data);
    QPointF current(0, 0);
    QPointF start(0, 0);
    QPointF control(0, 0);
    bool lastCubic = false;
    QChar command = QLatin1Char('M');

    while (true) {
        t.skip();
        if (t.atEnd())
            break;
        const QChar next = t.peek();
        if (next.isLetter()) {
            command = next;
            t.advance();
        } else if (command.toUpper() == QLatin1Char('Z')) {
            // A close repeated implicitly would read nothing and never move on.
            break;
        }
        const bool relative = command.isLower();
        const QPointF base = relative ? current : QPointF(0, 0);
        const char upper = command.toUpper().toLatin1();
        bool cubic = false;
        bool complete = true;

        auto read = [&](std::initializer_list<double*> values) {
            for (double* v : values) {
                const auto n = t.number();
                if (!n)
                    return false;
                *v = *n;
            }
            return true;
        };

        switch (upper) {
        case 'M': {
            double x = 0, y = 0;
            if (!(complete = read({ &x, &y })))
                break;
            current = base + QPointF(x, y);
            out.moveTo(current);
            start = current;
            command = relative ? QLatin1Char('l') : QLatin1Char('L');
            break;
        }
        case 'L': {
            double x = 0, y = 0;
            if (!(complete = read({ &x, &y })))
                break;
            current = base + QPointF(x, y);
            out.lineTo(current);
            break;
        }
        case 'H': {
            double x = 0;
            if (!(complete = read({ &x })))
                break;
            current = QPointF(base.x() + x, current.y());
            out.lineTo(current);
            break;
        }
        case 'V': {
            double y = 0;
            if (!(complete = read({ &y })))
                break;
            current = QPointF(current.x(), base.y() + y);
            out.lineTo(current);
            break;
        }
        case 'C': {
            double x1 = 0, y1 = 0, x2 = 0, y2 = 0, x = 0, y = 0;
            if (!(complete = read({ &x1, &y1, &x2, &y2, &x, &y })))
                break;
            control = base + QPointF(x2, y2);
            current = base + QPointF(x, y);
            out.cubicTo(base + QPointF(x1, y1), control, current);
            cubic = true;
            break;
        }
        case 'S': {
            double x2 = 0, y2 = 0, x = 0, y = 0;
            if (!(complete = read({ &x2, &y2, &x, &y })))
                break;
            const QPointF first = lastCubic ? 2 * current - control : current;
            control = base + QPointF(x2, y2);
            current = base + QPointF(x, y);
            out.cubicTo(first, control, current);
            cubic = true;
            break;
        }
        case 'Q': {
            double x1 = 0, y1 = 0, x = 0, y = 0;
            if (!(complete = read({ &x1, &y1, &x, &y })))
                break;
            current = base + QPointF(x, y);
            out.quadTo(base + QPointF(x1, y1), current);
            break;
        }
        case 'A': {
            double rx = 0, ry = 0, rotation = 0, x = 0, y = 0;
            if (!(complete = read({ &rx, &ry, &rotation })))
                break;
            const auto large = t.flag();
            const auto sweep = large ? t.flag() : std::nullopt;
            if (!large || !sweep || !(complete = read({ &x, &y }))) {
                complete = false;
                break;
            }
            const QPointF end = base + QPointF(x, y);
            addArc(out, current, rx, ry, rotation, *large, *sweep, end);
            current = end;
            break;
        }
        case 'Z':
            out.closeSubpath();
            current = start;
            break;
        default:
            return out;
        }
        if (!complete)
            return out;
        lastCubic = cubic;
        if (!cubic)
            control = QPointF(0, 0);
    }
    return out;
}

QHash<QString, QString> attributes(const QString& text)
{
    QHash<QString, QString> result;
    qsizetype from = 0;
    while (true) {
        const qsizetype equals = text.indexOf(QLatin1Char('='), from);
        if (equals < 0)
            break;
        QString before = text.mid(from, equals - from);
        before.replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QStringList words = before.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString key = words.isEmpty() ? QString() : words.last();
        const qsizetype open = text.indexOf(QLatin1Char('"'), equals);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(QLatin1Char('"'), open + 1);
        if (close < 0)
            break;
        result.insert(key, text.mid(open + 1, close - open - 1));
        from = close + 1;
    }
    return result;
}

std::vector<Element> elements(const QString& markup)
{
    std::vector<Element> out;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = markup.indexOf(QLatin1Char('<'), from);
        if (open < 0)
            break;
        const qsizetype close = markup.indexOf(QLatin1Char('>'), open + 1);
        if (close < 0)
            break;
        const QString tag = markup.mid(open + 1, close - open - 1);
        from = close + 1;
        qsizetype nameLength = 0;
        while (nameLength < tag.size() && tag[nameLength].isLetter())
            ++nameLength;
        const QString name = tag.left(nameLength);
        const QHash<QString, QString> attrs = attributes(tag);

        Element e;
        if (name == QLatin1String("path")) {
            e.path = path(attrs.value(QStringLiteral("d")));
        } else if (name == QLatin1String("rect")) {
            const double rx = numeric(attrs, "rx");
            e.path.addRoundedRect(
                QRectF(numeric(attrs, "x"), numeric(attrs, "y"), numeric(attrs, "width"), numeric(attrs, "height")), rx,
                rx);
        } else if (name == QLatin1String("circle")) {
            const double r = numeric(attrs, "r");
            e.path.addEllipse(QRectF(numeric(attrs, "cx") - r, numeric(attrs, "cy") - r, 2 * r, 2 * r));
        } else {
            continue;
        }
        const auto fill = attrs.constFind(QStringLiteral("fill"));
        e.fills = fill != attrs.constEnd() && *fill == QLatin1String("currentColor");
        const auto stroke = attrs.constFind(QStringLiteral("stroke"));
        e.strokes = !(stroke != attrs.constEnd() && *stroke == QLatin1String("none"));
        QString dash = attrs.value(QStringLiteral("stroke-dasharray"));
        dash.replace(QLatin1Char(','), QLatin1Char(' '));
        for (const QString& piece : dash.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (const auto v = readNumber(piece))
                e.dash << *v;
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace Surfaces::ProtoSVG
