#include "stage/values/ClickTint.h"

QString rawValue(ClickTint tint)
{
    switch (tint) {
    case ClickTint::white:
        return QStringLiteral("white");
    case ClickTint::cobalt:
        return QStringLiteral("cobalt");
    case ClickTint::amber:
        return QStringLiteral("amber");
    case ClickTint::green:
        return QStringLiteral("green");
    case ClickTint::magenta:
        return QStringLiteral("magenta");
    }
    return {};
}

std::optional<ClickTint> clickTintFromRawValue(QStringView raw)
{
    for (ClickTint tint : allClickTints) {
        if (rawValue(tint) == raw)
            return tint;
    }
    return std::nullopt;
}

StageRGB color(ClickTint tint)
{
    switch (tint) {
    case ClickTint::white:
        return StageRGB { 0.96, 0.96, 0.97 };
    case ClickTint::cobalt:
        return StageRGB { 0.31, 0.51, 0.93 };
    case ClickTint::amber:
        return StageRGB { 1.0, 0.69, 0.0 };
    case ClickTint::green:
        return StageRGB { 0.3, 0.75, 0.42 };
    case ClickTint::magenta:
        return StageRGB { 0.92, 0.3, 0.66 };
    }
    return StageRGB { 0.96, 0.96, 0.97 };
}
