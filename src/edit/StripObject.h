#pragma once

#include <QList>
#include <QString>

#include <optional>

// One pill of the editor's strip: a timed object of the edit on the plan's raw
// time axis, with the row it is drawn in.
struct StripObject {
    enum class Kind { zoom, skip, clip, blur, voiceover };

    Kind kind = Kind::zoom;
    QString id; // the underlying edit object's identity
    double start = 0; // raw seconds
    double end = 0;
    int row = 0;

    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(const QString& text);

    // The same objects sorted by start (input order among equal starts), each in
    // the first row where it overlaps nothing by more than 0.01 s.
    static QList<StripObject> stacked(const QList<StripObject>& objects);

    bool operator==(const StripObject&) const = default;
};
