#include "design/Kivo4Style.h"

namespace Surfaces::Kivo4Style
{

namespace
{

QColor rgb(unsigned hex, double alpha)
{
    QColor c = QColor::fromRgb(int((hex >> 16) & 0xff), int((hex >> 8) & 0xff), int(hex & 0xff));
    c.setAlphaF(float(alpha));
    return c;
}

QColor white(double alpha)
{
    return rgb(0xffffff, alpha);
}

QColor black(double alpha)
{
    return rgb(0x000000, alpha);
}

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

} // namespace

QFont::Weight TextRole::qtWeight() const
{
    switch (weight) {
    case FontWeight::ultraLight:
        return QFont::ExtraLight;
    case FontWeight::thin:
        return QFont::Thin;
    case FontWeight::light:
        return QFont::Light;
    case FontWeight::medium:
        return QFont::Medium;
    case FontWeight::semibold:
        return QFont::DemiBold;
    case FontWeight::bold:
        return QFont::Bold;
    case FontWeight::heavy:
        return QFont::ExtraBold;
    case FontWeight::black:
        return QFont::Black;
    case FontWeight::regular:
        break;
    }
    return QFont::Normal;
}

QFont TextRole::font() const
{
    QFont f(QString::fromLatin1(kFontFamily));
    // QFont takes whole pixel sizes only; the roles have half pixels (11.5, 12.5), so
    // the size goes in as points at Qt's fixed 96 dots per inch.
    f.setPointSizeF(size * 72.0 / 96.0);
    f.setWeight(qtWeight());
    f.setLetterSpacing(QFont::AbsoluteSpacing, tracking());
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QString weightName(FontWeight weight)
{
    switch (weight) {
    case FontWeight::ultraLight:
        return QStringLiteral("ultraLight");
    case FontWeight::thin:
        return QStringLiteral("thin");
    case FontWeight::light:
        return QStringLiteral("light");
    case FontWeight::regular:
        return QStringLiteral("regular");
    case FontWeight::medium:
        return QStringLiteral("medium");
    case FontWeight::semibold:
        return QStringLiteral("semibold");
    case FontWeight::bold:
        return QStringLiteral("bold");
    case FontWeight::heavy:
        return QStringLiteral("heavy");
    case FontWeight::black:
        return QStringLiteral("black");
    }
    return QStringLiteral("regular");
}

namespace Palette
{
#define KIVO4_DECLARE(name, value)                                                                                     \
    const QColor& name()                                                                                               \
    {                                                                                                                  \
        static const QColor c = value;                                                                                 \
        return c;                                                                                                      \
    }
#include "design/Kivo4Palette.inc"
#undef KIVO4_DECLARE

const std::vector<Named<QColor>>& all()
{
    static const std::vector<Named<QColor>> colours {
#define KIVO4_DECLARE(name, value) { #name, name() },
#include "design/Kivo4Palette.inc"
#undef KIVO4_DECLARE
    };
    return colours;
}
} // namespace Palette

namespace Typography
{
#define KIVO4_DECLARE(name, size, weight, lineHeight, trackingEm)                                                      \
    const TextRole& name()                                                                                             \
    {                                                                                                                  \
        static const TextRole r { size, FontWeight::weight, lineHeight, trackingEm };                                  \
        return r;                                                                                                      \
    }
#include "design/Kivo4Typography.inc"
#undef KIVO4_DECLARE

const std::vector<Named<TextRole>>& all()
{
    static const std::vector<Named<TextRole>> roles {
#define KIVO4_DECLARE(name, size, weight, lineHeight, trackingEm) { #name, name() },
#include "design/Kivo4Typography.inc"
#undef KIVO4_DECLARE
    };
    return roles;
}
} // namespace Typography

namespace Shadows
{
#define KIVO4_DECLARE(name, color, y, blur)                                                                            \
    const Shadow& name()                                                                                               \
    {                                                                                                                  \
        static const Shadow s { color, y, blur };                                                                      \
        return s;                                                                                                      \
    }
#include "design/Kivo4Shadows.inc"
#undef KIVO4_DECLARE

const std::vector<Named<Shadow>>& all()
{
    static const std::vector<Named<Shadow>> shadows {
#define KIVO4_DECLARE(name, color, y, blur) { #name, name() },
#include "design/Kivo4Shadows.inc"
#undef KIVO4_DECLARE
    };
    return shadows;
}
} // namespace Shadows

namespace Stroke
{
const QColor& windowEdgeColor()
{
    static const QColor c = white(0.17);
    return c;
}
} // namespace Stroke

} // namespace Surfaces::Kivo4Style
