#include "stage/values/ClickStyle.h"

QString rawValue(ClickStyle style)
{
    switch (style) {
    case ClickStyle::none:
        return QStringLiteral("none");
    case ClickStyle::ring:
        return QStringLiteral("ring");
    case ClickStyle::pulse:
        return QStringLiteral("pulse");
    case ClickStyle::spotlight:
        return QStringLiteral("spotlight");
    case ClickStyle::highlight:
        return QStringLiteral("highlight");
    }
    return {};
}

std::optional<ClickStyle> clickStyleFromRawValue(QStringView raw)
{
    for (ClickStyle style : allClickStyles) {
        if (rawValue(style) == raw)
            return style;
    }
    return std::nullopt;
}
