#pragma once

#include "share/ShareSheetModel.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace Surfaces
{

// The share sheet's fixed tables: which area shows, what each footer offers, how a stage
// is marked. Pure; the view draws from them and the tests read them as tables.
namespace ShareSheetLayout
{

// What fills the sheet under its header.
enum class MainArea { choices, progress, failureCallout };

// A footer button: its title, the action it runs, its look and its keys.
struct FooterButton {
    QString title;
    QString action; // "cancel", "copy", "save", "stop", "reveal", "copyDone", "done", "close", "tryAgain"
    bool primary = false;
    bool cancelKey = false; // Escape
    bool defaultKey = false; // Return
    QString glyph; // the kit's glyph beside the title; empty for none
    QString help;

    bool operator==(const FooterButton&) const = default;
};

// How a stage row is marked and its title coloured.
struct StageMark {
    enum class Disc { ring, spinner, green, orange };
    Disc disc = Disc::ring;
    QString glyph; // the kit's glyph on the disc; empty for none
    bool minus = false; // a short bar on the ring (the kit has no minus glyph)
    bool brightTitle = false; // white, else the third ink

    bool operator==(const StageMark&) const = default;
};

MainArea mainArea(const SharePhase& phase, bool hasStages);
// "Video", "GIF", "Original kivo".
QString kindTitle(ShareKind kind);
// "16:9", "Vertical", "Square", "Device".
QString shapeTitle(KivoLook::Shape shape);
// The three shapes, and the device frame only for a kivo recorded from a plugged-in device.
std::vector<KivoLook::Shape> offeredShapes(const std::optional<ShareKivoInfo>& info);
std::vector<FooterButton> footer(SharePhase::Kind phase);
StageMark stageMark(ShareStage::State state);
// What Escape and Return do in a phase; empty for nothing.
QString cancelAction(SharePhase::Kind phase);
QString defaultAction(SharePhase::Kind phase);
// "Saved" or "Copied".
QString resultWord(bool copied);
// The folder's place, " › ", the file's name.
QString savedFileLine(const QString& url);
// A quality tile's name for the person's screen reader: "1080p, about 74 MB".
QString tileAccessibleName(const QString& name, const QString& size);
// The footer's help on the folder button.
QString folderHelp(const QString& folder);

} // namespace ShareSheetLayout

// The share sheet as its view needs it: the sheet model's state in properties the QML
// view binds to, and the view's controls as calls. Follows every change of the model.
// Main thread only.
class ShareSheetView : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(QImage poster READ poster NOTIFY changed)
    Q_PROPERTY(bool hasPoster READ hasPoster NOTIFY changed)
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QVariantList kinds READ kinds CONSTANT)
    Q_PROPERTY(QString shape READ shape NOTIFY changed)
    Q_PROPERTY(QVariantList shapes READ shapes NOTIFY changed)
    Q_PROPERTY(bool dimmed READ dimmed NOTIFY changed)
    Q_PROPERTY(QVariantList qualities READ qualities NOTIFY changed)
    Q_PROPERTY(QString estimate READ estimate NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(QString enlargementNote READ enlargementNote NOTIFY changed)
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(QString mainArea READ mainArea NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    Q_PROPERTY(QVariantList stages READ stages NOTIFY changed)
    Q_PROPERTY(double fraction READ fraction NOTIFY changed)
    Q_PROPERTY(QString footline READ footline NOTIFY changed)
    Q_PROPERTY(QString folderPlace READ folderPlace NOTIFY changed)
    Q_PROPERTY(QString folderHelp READ folderHelp NOTIFY changed)
    Q_PROPERTY(QString resultWord READ resultWord NOTIFY changed)
    Q_PROPERTY(QString resultBytes READ resultBytes NOTIFY changed)
    Q_PROPERTY(QString resultEstimate READ resultEstimate NOTIFY changed)
    Q_PROPERTY(QString savedLine READ savedLine NOTIFY changed)
    Q_PROPERTY(QString savedHelp READ savedHelp NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(QVariantList footer READ footer NOTIFY changed)
    // The sheet's spring for a change of phase, as the kit's easing.
    Q_PROPERTY(QVariantMap phaseSpring READ phaseSpring CONSTANT)
    // And for a change of kind.
    Q_PROPERTY(QVariantMap kindSpring READ kindSpring CONSTANT)

public:
    explicit ShareSheetView(ShareSheetModel& model, QObject* parent = nullptr);

    ShareSheetModel& model() const { return model_; }

    QString title() const;
    QString headline() const { return model_.headline(); }
    QImage poster() const { return model_.poster(); }
    bool hasPoster() const { return !model_.poster().isNull(); }
    QString kind() const { return rawValue(model_.kind()); }
    QVariantList kinds() const;
    QString shape() const;
    QVariantList shapes() const;
    bool dimmed() const { return model_.kind() == ShareKind::original; }
    QVariantList qualities() const;
    QString estimate() const;
    QString detail() const { return model_.detail(); }
    QString enlargementNote() const { return model_.enlargementNoteText(); }
    QString phase() const;
    QString mainArea() const;
    QString failure() const;
    QVariantList stages() const;
    double fraction() const { return model_.fraction(); }
    QString footline() const { return model_.footline(); }
    QString folderPlace() const;
    QString folderHelp() const { return ShareSheetLayout::folderHelp(model_.folder()); }
    QString resultWord() const;
    QString resultBytes() const;
    QString resultEstimate() const;
    QString savedLine() const;
    QString savedHelp() const;
    QString note() const { return model_.noteText(); }
    QVariantList footer() const;
    static QVariantMap phaseSpring();
    static QVariantMap kindSpring();

    Q_INVOKABLE void chooseKind(const QString& raw);
    Q_INVOKABLE void chooseShape(const QString& raw);
    Q_INVOKABLE void chooseQuality(const QString& raw);
    Q_INVOKABLE void pickFolder();
    // A footer button's action by its name (ShareSheetLayout::FooterButton::action).
    Q_INVOKABLE void act(const QString& action);
    // Escape and Return, as the phase's footer gives them.
    Q_INVOKABLE void cancelKey();
    Q_INVOKABLE void defaultKey();

signals:
    void changed();

private:
    bool hasStages() const;

    ShareSheetModel& model_;
};

} // namespace Surfaces
