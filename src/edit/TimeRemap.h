#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <expected>
#include <vector>

// A span of raw time, seconds from the start of the recorded movie.
struct IdleSpan {
    double start = 0;
    double end = 0;

    bool operator==(const IdleSpan&) const = default;

    // {"start": ..., "end": ...}. Non-finite values are written as they are; the plan's
    // writer refuses them before anything reaches a file.
    QJsonObject toJson() const;
    // Both keys are required numbers (an integer reads as a real); other keys are ignored.
    // The error says what was wrong.
    static std::expected<IdleSpan, QString> fromJson(const QJsonValue& value);
};

// Moves between raw time and output time over steps that cut a span away or play it faster.
class TimeRemap
{
public:
    class Mode
    {
    public:
        enum class Kind { rate, cut };

        // The span plays `r` times faster: its output length is its raw length / r.
        static constexpr Mode rate(double r) { return Mode(Kind::rate, r); }
        // The span is removed from the output.
        static constexpr Mode cut() { return Mode(Kind::cut, 0); }

        constexpr Kind kind() const { return m_kind; }
        constexpr bool isCut() const { return m_kind == Kind::cut; }
        // The rate of a `rate` mode; 0 for `cut`.
        constexpr double rateValue() const { return m_rate; }

        // Two cuts are equal; two rates are equal when their rates are (a NaN rate equals nothing).
        friend constexpr bool operator==(const Mode& a, const Mode& b)
        {
            return a.m_kind == b.m_kind && (a.m_kind == Kind::cut || a.m_rate == b.m_rate);
        }

    private:
        constexpr Mode(Kind kind, double r)
            : m_kind(kind)
            , m_rate(r)
        {
        }
        Kind m_kind;
        double m_rate;
    };

    struct Step {
        IdleSpan span;
        Mode mode = Mode::cut();

        bool operator==(const Step&) const = default;
    };

    TimeRemap() = default;
    // Keeps the steps sorted by span start; steps with equal starts keep their given order.
    explicit TimeRemap(std::vector<Step> steps);

    const std::vector<Step>& steps() const { return m_steps; }

    // Raw time to output time. A time inside a cut maps to the output time of the cut's start.
    // Non-finite times pass through.
    double output(double raw) const;
    // Output time to raw time. An output time exactly on a cut maps to the cut's raw end.
    // Non-finite times pass through.
    double input(double output) const;

    friend bool operator==(const TimeRemap& a, const TimeRemap& b) { return a.m_steps == b.m_steps; }

private:
    double walkOutput(double t) const;
    double walkInput(double y) const;

    std::vector<Step> m_steps;
    // Both mappings are asked for every rendered frame over plans with hundreds of steps. When
    // the steps are well formed (finite, non-overlapping, positive finite rates) the output time
    // at each step's start and end is fixed, so a query finds its step by binary search and
    // finishes with the very operations the step-by-step walk would do, giving identical values.
    // Any other list is walked.
    bool m_indexed = false;
    std::vector<double> m_outStart; // output time where each step begins
    std::vector<double> m_outEnd; // output time where each step ends (its start, for a cut)
};
