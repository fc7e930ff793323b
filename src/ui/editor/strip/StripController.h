#pragma once

#include "edit/KivoClip.h"
#include "ui/editor/EditorModel.h"
#include "ui/editor/strip/RailPills.h"
#include "ui/editor/strip/StripFrames.h"
#include "ui/editor/strip/StripLayout.h"
#include "ui/editor/strip/StripLevels.h"
#include "ui/editor/strip/StripRows.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace Surfaces
{

// The model of the editor's strip: the rail of pills over the film of the kept clips,
// the trim frame, the selected clip's ring and the playhead, laid out from the editor's
// current edits at the strip's width, and the presses that select and drag pills, trim
// the kivo, trim and reorder a clip or scrub. The strip changes nothing itself: every
// press ends in an EditorModel, KivoPlayer4 or KivoDocument call. Main thread only.
class StripController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* editor READ editorObject WRITE setEditor NOTIFY editorChanged)
    Q_PROPERTY(double stripWidth READ stripWidth WRITE setStripWidth NOTIFY stripWidthChanged)
    Q_PROPERTY(double outerHeight READ outerHeight NOTIFY layoutChanged)
    Q_PROPERTY(double railHeight READ railHeight NOTIFY layoutChanged)
    Q_PROPERTY(double filmY READ filmY NOTIFY layoutChanged)
    Q_PROPERTY(QVariantList pills READ pillList NOTIFY pillsChanged)
    Q_PROPERTY(QVariantList groups READ groupList NOTIFY groupsChanged)
    Q_PROPERTY(QVariantList trimStrips READ trimStrips NOTIFY groupsChanged)
    Q_PROPERTY(bool trimVisible READ trimVisible NOTIFY groupsChanged)
    Q_PROPERTY(double trimX READ trimX NOTIFY groupsChanged)
    Q_PROPERTY(double trimWidth READ trimWidth NOTIFY groupsChanged)
    Q_PROPERTY(bool ringVisible READ ringVisible NOTIFY groupsChanged)
    Q_PROPERTY(double ringX READ ringX NOTIFY groupsChanged)
    Q_PROPERTY(double ringWidth READ ringWidth NOTIFY groupsChanged)
    Q_PROPERTY(double playheadX READ playheadX NOTIFY playheadChanged)
    Q_PROPERTY(bool playheadVisible READ playheadVisible NOTIFY playheadChanged)
    Q_PROPERTY(QString accessibleName READ accessibleName CONSTANT)
    // The same pills and groups as rows that keep their delegates (keyed by "key").
    Q_PROPERTY(QObject* pillModel READ pillModel CONSTANT)
    Q_PROPERTY(QObject* groupModel READ groupModel CONSTANT)
    // The strip's spring (response 0.36, damping 0.62): duration (ms) and bezierCurve.
    Q_PROPERTY(QVariantMap spring READ spring CONSTANT)
    // Whether the clips' new places are reached on the spring: only when their order
    // changes while a clip is dragged, and when the dragged clip is let go into its slot.
    // A trim, a cut or a new width moves them at once. Told before the groups change.
    Q_PROPERTY(bool springing READ springing NOTIFY springingChanged)
    // The key of the clip that follows the pointer, "" while none does; told with
    // `springing`, so that a clip's film knows both before its entry changes.
    Q_PROPERTY(QString movingKey READ movingKey NOTIFY springingChanged)

public:
    // A press becomes a drag after this much horizontal travel (points).
    static constexpr double kDragThreshold = 3;
    // The nominal width that decides the strip's outer height (points).
    static constexpr double kNominalWidth = 1000;
    static constexpr double kRailMargin = 2;
    static constexpr double kRailToFilm = 5;
    // Trim zones around the kept range's ends: outside, inside (points).
    static constexpr double kTrimOutside = 13;
    static constexpr double kTrimInside = 4;
    // A selected clip's ends grab this far in (points).
    static constexpr double kClipEndGrab = 8;
    // A kivo trimmed at its end shows the frame this far inside the new end (seconds).
    static constexpr double kInsideEnd = 0.001;

    struct Press {
        enum class Kind { object, clip, scrub, trimStart, trimEnd };
        Kind kind = Kind::scrub;
        StripObject object; // object
        EditorModel::Grab grab = EditorModel::Grab::body; // object, clip
        double x0 = 0; // object: the pill's edges
        double x1 = 0;
        std::optional<QUuid> clip; // clip; scrub: the clip under the press in the film
        double startX = 0;
        double scale = 0;
        bool moved = false;
        bool wasPlaying = false;
    };

    explicit StripController(QObject* parent = nullptr);
    ~StripController() override;

    QObject* editorObject() const { return editor_; }
    EditorModel* editor() const { return editor_; }
    void setEditor(QObject* editor);
    double stripWidth() const { return width_; }
    void setStripWidth(double width);

    // The strip's rows at the nominal width: the highest pill row + 1, 0 without pills.
    static int rows(const QList<StripObject>& objects, std::span<const KivoClip> clips, double rawDuration);
    // The film's layout while a clip is dragged: the clips reordered where the dragged
    // clip's centre stands, and their order.
    static std::pair<StripLayout, std::vector<QUuid>> provisional(const StripLayout& layout,
        const std::vector<KivoClip>& clips, double rawDuration, double width, std::optional<QUuid> moving,
        double clipDX);

    // What the pill view draws for one pill: its frame, kind, texts and look.
    static QVariantMap pillMap(
        const RailPill& pill, const QString& label, const QString& accessibleLabel, bool selected, bool off);

    double outerHeight() const { return outerHeight_; }
    double railHeight() const { return railH_; }
    double filmY() const { return railH_ + kRailToFilm; }
    const StripLayout& layout() const { return layout_; }
    const StripLayout& filmLayout() const { return filmLayout_; }
    const std::vector<RailPill>& pills() const { return pills_; }
    const std::vector<QUuid>& order() const { return order_; }
    const std::optional<Press>& press() const { return press_; }
    double clipDX() const { return clipDX_; }
    // The clip being dragged to a new place: a clip body press that has moved.
    std::optional<QUuid> movingClip() const;

    QVariantList pillList() const;
    QVariantList groupList() const;
    QVariantList trimStrips() const;
    bool trimVisible() const;
    double trimX() const { return filmLayout_.keptRange().lower; }
    double trimWidth() const { return filmLayout_.keptRange().upper - filmLayout_.keptRange().lower; }
    bool ringVisible() const;
    double ringX() const;
    double ringWidth() const;
    double playheadX() const;
    bool playheadVisible() const { return !movingClip(); }
    QString accessibleName() const { return QStringLiteral("The strip: every edit on this kivo"); }

    QObject* pillModel() { return &pillRows_; }
    QObject* groupModel() { return &groupRows_; }
    static QVariantMap spring();
    bool springing() const { return springing_; }
    QString movingKey() const { return movingKey_; }

    StripFrames& frames() { return frames_; }
    StripLevels& levels() { return levels_; }
    // The group of the film layout at `index`, none past the end.
    std::optional<StripLayout::Group> group(int index) const;
    bool deadAir() const;

    // The press gesture, in the strip's own coordinates. The trim handles are drawn outside
    // the strip's width and below its film, so presses come from a little beyond the strip
    // too: there only a handle takes them, and false lets them go to what lies beneath.
    Q_INVOKABLE bool pressAt(double x, double y);
    // Whether a press at (x, y) beyond the strip's own rectangle lands on a trim handle.
    bool onHandleBeyond(QPointF p) const;
    // How far the trim handles reach below the film (points).
    static constexpr double kHandleBelow = 5;
    // How long after the last reading landed the freed memory goes back (milliseconds).
    static constexpr int kGiveBackAfterMs = 500;
    Q_INVOKABLE void moveTo(double x, double y);
    Q_INVOKABLE void releaseAt(double x, double y);
    Q_INVOKABLE void doubleClickAt(double x, double y);

signals:
    void editorChanged();
    void stripWidthChanged();
    void layoutChanged();
    void pillsChanged();
    void groupsChanged();
    void playheadChanged();
    void springingChanged();
    // The film's tiles, marks or levels need drawing again.
    void filmChanged();

private:
    void update();
    Press begin(QPointF p);
    void startGesture(Press& press);
    KivoPlayer4* player() const { return editor_ ? &editor_->player() : nullptr; }

    QPointer<EditorModel> editor_;
    QList<QMetaObject::Connection> connections_;
    double width_ = 0;
    std::vector<KivoClip> clips_;
    StripLayout layout_;
    StripLayout filmLayout_;
    std::vector<QUuid> order_;
    std::vector<RailPill> pills_;
    double railH_ = Rail::kRowPitch + kRailMargin;
    double outerHeight_ = Rail::kRowPitch + kRailMargin + kRailToFilm + 60;
    std::optional<Press> press_;
    double clipDX_ = 0;
    bool springing_ = false;
    QString movingKey_;
    // The dragged clip is being let go: the update that follows springs it into place.
    bool lettingGo_ = false;
    StripFrames frames_;
    StripLevels levels_;
    // The film's and levels' readings decode the whole picture and sound on several
    // threads; the allocator keeps what they freed (a hundred MB and more at 1080p), so
    // a kivo opened again would cost more than its first showing. Once the readings
    // asked for have all landed, that memory goes back to the system.
    bool readingsSinceGiveBack_ = false;
    QTimer giveBack_;
    void readingLanded();
    // A removed pill fades out over this long (milliseconds).
    static constexpr int kPillLeavingMS = 150;
    StripRows pillRows_ { kPillLeavingMS };
    StripRows groupRows_;
};

} // namespace Surfaces
