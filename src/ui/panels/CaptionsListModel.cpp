#include "ui/panels/CaptionsListModel.h"

#include "design/Kivo4Style.h"
#include "ui/editor/CaptionsList.h"

#include <algorithm>
#include <cmath>

namespace Surfaces
{

namespace CaptionsListLayout
{

double titleRowHeight()
{
    return std::max(22.0, Kivo4Style::Typography::captionsTitle().linePixels());
}

double detailLineHeight()
{
    // The header is the title row, the detail line and 13 + 2 + 11 points round them.
    return CaptionsList::headerHeight() - titleRowHeight() - 13 - 2 - 11;
}

double listHeight(int lines, double maxHeight)
{
    const double header = CaptionsList::headerHeight();
    const double wanted = std::max(lines, 0) * CaptionsList::rowHeight() + 12 + header;
    const double limit = std::isfinite(maxHeight) ? std::min(maxHeight, wanted) : wanted;
    return std::max(0.0, std::max(CaptionsList::minimumHeight(), limit) - header);
}

double panelHeight(int lines, double maxHeight)
{
    return CaptionsList::headerHeight() + listHeight(lines, maxHeight);
}

QString clock(double seconds)
{
    const double tenths = std::isfinite(seconds) && seconds > 0 ? std::floor(seconds * 10 + 1e-6) : 0;
    const auto whole = int64_t(tenths);
    const int64_t minutes = whole / 600;
    const int64_t secs = (whole / 10) % 60;
    return QString::number(minutes) + u':' + QStringLiteral("%1").arg(secs, 2, 10, QLatin1Char('0')) + u'.'
        + QString::number(whole % 10);
}

} // namespace CaptionsListLayout

CaptionsListModel::CaptionsListModel(
    CaptionsModel& captions, KivoDocument& document, Clock clock, double maxHeight, QObject* parent)
    : QAbstractListModel(parent)
    , captions_(&captions)
    , document_(&document)
    , clock_(clock ? std::move(clock) : Clock(&CaptionsListLayout::clock))
    , maxHeight_(maxHeight)
    , shown_(captions.lines())
    , showsOnVideo_(document.edits().look.captions)
{
    connect(&captions, &CaptionsModel::linesChanged, this, &CaptionsListModel::follow);
    connect(&document, &KivoDocument::editsChanged, this, [this] {
        const bool on = document_ && document_->edits().look.captions;
        if (on != showsOnVideo_) {
            showsOnVideo_ = on;
            emit showsOnVideoChanged();
        }
        // A trim, a cut, a moved clip or an undo moves the lines on the output timeline:
        // the labels are told, the text of a field being typed in is not.
        if (!shown_.empty())
            emit dataChanged(index(0), index(int(shown_.size()) - 1), { TimeRole });
    });
}

void CaptionsListModel::follow()
{
    if (!captions_)
        return;
    const std::vector<CaptionLine>& lines = captions_->lines();
    if (lines.size() != shown_.size()) {
        // A new pass: the rows are laid again.
        beginResetModel();
        shown_ = lines;
        endResetModel();
        emit countChanged();
        emit sizeChanged();
        return;
    }
    // A typed edit: only the changed rows are told, so the field being typed in stays.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == shown_[i])
            continue;
        shown_[i] = lines[i];
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

int CaptionsListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(shown_.size());
}

QVariant CaptionsListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= shown_.size())
        return {};
    const CaptionLine& line = shown_[size_t(index.row())];
    switch (role) {
    case TimeRole:
        return clock_(line.start);
    case TextRole:
        return line.text;
    default:
        return {};
    }
}

QHash<int, QByteArray> CaptionsListModel::roleNames() const
{
    return { { TimeRole, "time" }, { TextRole, "text" } };
}

bool CaptionsListModel::showsOnVideo() const
{
    return showsOnVideo_;
}

void CaptionsListModel::setMaxHeight(double height)
{
    if (height == maxHeight_)
        return;
    maxHeight_ = height;
    emit sizeChanged();
}

double CaptionsListModel::rowHeight() const
{
    return CaptionsList::rowHeight();
}

double CaptionsListModel::headerHeight() const
{
    return CaptionsList::headerHeight();
}

void CaptionsListModel::setText(int line, const QString& text)
{
    if (captions_)
        captions_->setText(text, line);
}

void CaptionsListModel::jump(int line)
{
    if (captions_)
        captions_->jump(line);
}

void CaptionsListModel::showOnVideo(bool on)
{
    if (captions_)
        captions_->showOnVideo(on);
}

} // namespace Surfaces
