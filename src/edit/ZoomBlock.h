#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <expected>
#include <optional>

// One zoom of the picture, in raw seconds and unit coordinates of the recorded picture.
struct ZoomBlock {
    // Where a zoom came from: a cluster of clicks found by the automatic edit, or a mark
    // placed by hand in the editor.
    class Origin
    {
    public:
        enum class Kind { clickCluster, mark };

        static Origin clickCluster(int count) { return Origin(Kind::clickCluster, count); }
        static Origin mark() { return Origin(Kind::mark, 0); }

        Kind kind() const { return m_kind; }
        // The number of clicks of a click cluster; 0 for a mark.
        int count() const { return m_count; }

        friend bool operator==(const Origin& a, const Origin& b)
        {
            return a.m_kind == b.m_kind && (a.m_kind == Kind::mark || a.m_count == b.m_count);
        }

        // {"clickCluster":{"count":3}} or {"mark":{}}.
        QJsonObject toJson() const;
        // Exactly one of the two keys must be present; otherwise the error is
        // "Invalid number of keys found, expected one.".
        static std::expected<Origin, QString> fromJson(const QJsonValue& value);

    private:
        Origin(Kind kind, int count)
            : m_kind(kind)
            , m_count(count)
        {
        }
        Kind m_kind;
        int m_count;
    };

    QUuid id;
    double start = 0; // raw time at which the zoom is fully in
    double end = 0; // raw time until which it stays fully in
    double centerX = 0.5;
    double centerY = 0.5;
    double scale = 1; // magnification while fully in
    Origin origin = Origin::mark();
    // Raw value of a ZoomStyle that overrides the curve's style; kept as text so that a
    // style this version does not know survives a read and a write.
    std::optional<QString> style;

    bool operator==(const ZoomBlock&) const = default;

    // The block's JSON object; "style" only when set. Non-finite numbers are written as they
    // are; the plan's writer refuses them.
    QJsonObject toJson() const;
    // Every key but "style" is required; "style" may be missing or null. The error describes
    // the first fault found.
    static std::expected<ZoomBlock, QString> fromJson(const QJsonValue& value);
};
