#pragma once

#include "captions/CaptionsModel.h"
#include "edit/KivoDocument.h"

#include <QAbstractListModel>
#include <QPointer>

#include <functional>

namespace Surfaces
{

// The captions panel's sizes, from the list's fixed metrics (points).
namespace CaptionsListLayout
{
// The title row: never lower than its switch.
double titleRowHeight();
// One line of the detail text.
double detailLineHeight();
// The scrolling list under the header: room for every line and the list's padding,
// within `maxHeight` for the whole panel, never below one row; never negative.
double listHeight(int lines, double maxHeight);
// The whole panel: the header and the list.
double panelHeight(int lines, double maxHeight);
// A raw or output time as the editor writes it: minutes, colon, two-digit seconds,
// point, tenths ("1:05.3"); a time that is not finite or below 0 is "0:00.0".
QString clock(double seconds);
} // namespace CaptionsListLayout

// The captions panel as its view needs it: one row per caption line (its time label
// and text), the document's captions switch, the panel's sizes, and the panel's
// controls as calls on the captions model. Main thread only.
class CaptionsListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool showsOnVideo READ showsOnVideo NOTIFY showsOnVideoChanged)
    Q_PROPERTY(double maxHeight READ maxHeight WRITE setMaxHeight NOTIFY sizeChanged)
    Q_PROPERTY(double listHeight READ listHeight NOTIFY sizeChanged)
    Q_PROPERTY(double panelHeight READ panelHeight NOTIFY sizeChanged)
    Q_PROPERTY(double rowHeight READ rowHeight CONSTANT)
    Q_PROPERTY(double headerHeight READ headerHeight CONSTANT)
    Q_PROPERTY(double titleRowHeight READ titleRowHeight CONSTANT)
    Q_PROPERTY(double detailLineHeight READ detailLineHeight CONSTANT)

public:
    enum Role { TimeRole = Qt::UserRole + 1, TextRole };
    using Clock = std::function<QString(double raw)>;

    // `clock` writes a line's start; by default the raw time by CaptionsListLayout::clock.
    CaptionsListModel(CaptionsModel& captions, KivoDocument& document, Clock clock = {}, double maxHeight = 300,
        QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return rowCount(); }
    bool showsOnVideo() const;
    double maxHeight() const { return maxHeight_; }
    void setMaxHeight(double height);
    double listHeight() const { return CaptionsListLayout::listHeight(count(), maxHeight_); }
    double panelHeight() const { return CaptionsListLayout::panelHeight(count(), maxHeight_); }
    double rowHeight() const;
    double headerHeight() const;
    double titleRowHeight() const { return CaptionsListLayout::titleRowHeight(); }
    double detailLineHeight() const { return CaptionsListLayout::detailLineHeight(); }

    // A row's text field: the whole new text of the line.
    Q_INVOKABLE void setText(int line, const QString& text);
    // A click on a row's time, or its field taking the keyboard focus.
    Q_INVOKABLE void jump(int line);
    // The switch "Show captions in the video".
    Q_INVOKABLE void showOnVideo(bool on);

signals:
    void countChanged();
    void showsOnVideoChanged();
    void sizeChanged();

private:
    void follow();

    QPointer<CaptionsModel> captions_;
    QPointer<KivoDocument> document_;
    Clock clock_;
    double maxHeight_;
    std::vector<CaptionLine> shown_;
    bool showsOnVideo_ = false;
};

} // namespace Surfaces
