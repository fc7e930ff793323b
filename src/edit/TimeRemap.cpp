#include "edit/TimeRemap.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
    // A NaN start sorts last, so the comparison stays a strict weak order whatever the list.
    std::stable_sort(m_steps.begin(), m_steps.end(), [](const Step& a, const Step& b) {
        return a.span.start < b.span.start || (!std::isnan(a.span.start) && std::isnan(b.span.start));
    });

    bool wellFormed = true;
    double previousEnd = -std::numeric_limits<double>::infinity();
    for (const Step& step : m_steps) {
        const double r = step.mode.rateValue();
        if (!std::isfinite(step.span.start) || !std::isfinite(step.span.end) || step.span.end < step.span.start
            || step.span.start < previousEnd || (!step.mode.isCut() && !(std::isfinite(r) && r > 0))) {
            wellFormed = false;
            break;
        }
        previousEnd = step.span.end;
    }
    if (!wellFormed)
        return;

    // The same running sums, in the same order, as the walks below.
    m_outStart.reserve(m_steps.size());
    m_outEnd.reserve(m_steps.size());
    double rawMark = 0;
    double outMark = 0;
    for (const Step& step : m_steps) {
        const double outStart = step.span.start - rawMark + outMark;
        const double outEnd
            = step.mode.isCut() ? outStart : outStart + (step.span.end - step.span.start) / step.mode.rateValue();
        if (std::isnan(outStart) || std::isnan(outEnd)) {
            m_outStart.clear();
            m_outEnd.clear();
            return;
        }
        m_outStart.push_back(outStart);
        m_outEnd.push_back(outEnd);
        rawMark = step.span.end;
        outMark = outEnd;
    }
    m_indexed = true;
}

double TimeRemap::output(double t) const
{
    if (!std::isfinite(t))
        return t;
    if (!m_indexed)
        return walkOutput(t);
    // The steps that start before t; t can only lie in the last of them.
    const auto after = std::lower_bound(
        m_steps.begin(), m_steps.end(), t, [](const Step& step, double value) { return step.span.start < value; });
    if (after == m_steps.begin())
        return 0.0 + (t - 0.0);
    const std::size_t i = static_cast<std::size_t>(after - m_steps.begin()) - 1;
    const Step& step = m_steps[i];
    if (step.span.end >= t) {
        double out = m_outStart[i];
        if (!step.mode.isCut())
            out += (std::min(step.span.end, t) - step.span.start) / step.mode.rateValue();
        return out;
    }
    return m_outEnd[i] + (t - step.span.end);
}

double TimeRemap::input(double y) const
{
    if (!std::isfinite(y))
        return y;
    if (!m_indexed)
        return walkInput(y);
    // The walk passes every step whose output start is at or before y, and returns inside the
    // first rate step among them whose output end is at or after y.
    const std::size_t passed
        = static_cast<std::size_t>(std::upper_bound(m_outStart.begin(), m_outStart.end(), y) - m_outStart.begin());
    std::size_t j = static_cast<std::size_t>(std::lower_bound(m_outEnd.begin(), m_outEnd.end(), y) - m_outEnd.begin());
    for (; j < passed; ++j) {
        const Step& step = m_steps[j];
        if (!step.mode.isCut())
            return step.span.start + step.mode.rateValue() * (y - m_outStart[j]);
    }
    if (passed == 0)
        return y - 0.0 + 0.0;
    return y - m_outEnd[passed - 1] + m_steps[passed - 1].span.end;
}

double TimeRemap::walkOutput(double t) const
{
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

double TimeRemap::walkInput(double y) const
{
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
