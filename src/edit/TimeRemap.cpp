#include "edit/TimeRemap.h"

#include <algorithm>
#include <cmath>

namespace
{
std::expected<double, QString> number(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return std::unexpected(QStringLiteral("No value associated with key \"%1\".").arg(key));
    if (!value.isDouble())
        return std::unexpected(QStringLiteral("Expected a number under key \"%1\".").arg(key));
    return value.toDouble();
}
} // namespace

QJsonObject IdleSpan::toJson() const
{
    return QJsonObject { { QStringLiteral("start"), start }, { QStringLiteral("end"), end } };
}

std::expected<IdleSpan, QString> IdleSpan::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::unexpected(QStringLiteral("Expected a span object."));
    const QJsonObject object = value.toObject();
    auto start = number(object, QStringLiteral("start"));
    if (!start)
        return std::unexpected(start.error());
    auto end = number(object, QStringLiteral("end"));
    if (!end)
        return std::unexpected(end.error());
    return IdleSpan { *start, *end };
}

TimeRemap::TimeRemap(std::vector<Step> steps)
    : m_steps(std::move(steps))
{
    std::stable_sort(
        m_steps.begin(), m_steps.end(), [](const Step& a, const Step& b) { return a.span.start < b.span.start; });
}

double TimeRemap::output(double t) const
{
    if (!std::isfinite(t))
        return t;
    double out = 0;
    double rawMark = 0;
    for (const Step& step : m_steps) {
        if (step.span.start >= t)
            break;
        // The stretch since the previous step plays at normal speed.
        out += step.span.start - rawMark;
        rawMark = std::min(step.span.end, t);
        if (!step.mode.isCut())
            out += (rawMark - step.span.start) / step.mode.rateValue();
        if (step.span.end >= t)
            return out;
    }
    return out + (t - rawMark);
}

double TimeRemap::input(double y) const
{
    if (!std::isfinite(y))
        return y;
    double rawMark = 0;
    double outMark = 0;
    for (const Step& step : m_steps) {
        const double outStart = step.span.start - rawMark + outMark;
        if (outStart > y)
            break;
        rawMark = step.span.end;
        if (step.mode.isCut()) {
            outMark = outStart;
            continue;
        }
        const double r = step.mode.rateValue();
        const double outEnd = outStart + (step.span.end - step.span.start) / r;
        if (y <= outEnd)
            return step.span.start + r * (y - outStart);
        outMark = outEnd;
    }
    return y - outMark + rawMark;
}
