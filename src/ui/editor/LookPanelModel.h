#pragma once

#include "edit/KivoEdits.h"
#include "edit/KivoLook.h"
#include "edit/LookStore.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class KivoDocument;

namespace Surfaces
{

// A switch of the look panel; each flips the look's field of the same name.
enum class LookSwitch { clickRings, spotlight, keys, cameraBubble, captions, deadAir };
QString rawValue(LookSwitch s);
std::optional<LookSwitch> lookSwitchFromRawValue(const QString& raw);
inline constexpr std::array<LookSwitch, 6> allLookSwitches { LookSwitch::clickRings, LookSwitch::spotlight,
    LookSwitch::keys, LookSwitch::cameraBubble, LookSwitch::captions, LookSwitch::deadAir };
// The switches of the panel's "On the video" section, in order.
inline constexpr std::array<LookSwitch, 5> onTheVideo { LookSwitch::clickRings, LookSwitch::spotlight, LookSwitch::keys,
    LookSwitch::cameraBubble, LookSwitch::captions };

// A slider of the look panel; each sets the look's fraction of the same name.
enum class LookSlider { padding, corners, shadow, cursorGlide, zoomBlur };
QString rawValue(LookSlider s);
std::optional<LookSlider> lookSliderFromRawValue(const QString& raw);
inline constexpr std::array<LookSlider, 5> allLookSliders { LookSlider::padding, LookSlider::corners,
    LookSlider::shadow, LookSlider::cursorGlide, LookSlider::zoomBlur };

// The spoken value of a slider at `value`: "35 percent", or "Off" for no zoom blur.
QString accessibilityValue(LookSlider s, double value);

// The look side panel of one open kivo: switches, sliders and backdrop through the
// document, saved looks through the store, and the panel's status lines and
// messages. Never touches a file itself. Main thread only.
class LookPanelModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString toast READ toastText NOTIFY toastChanged)
    Q_PROPERTY(bool isNaming READ isNaming WRITE setIsNaming NOTIFY isNamingChanged)
    Q_PROPERTY(QString nameDraft READ nameDraft WRITE setNameDraft NOTIFY nameDraftChanged)
    Q_PROPERTY(QString captionsSubtitle READ captionsSubtitle NOTIFY changed)
    Q_PROPERTY(QStringList savedLookNames READ savedLookNames NOTIFY savedLooksChanged)

public:
    // Both are held by reference and must outlive the model.
    LookPanelModel(KivoDocument& document, LookStore& store, QObject* parent = nullptr);

    KivoDocument& document() const { return document_; }
    LookStore& store() const { return store_; }

    // The last message, kept only while no onToast receiver is set.
    const std::optional<QString>& toast() const { return toast_; }
    void setToast(const std::optional<QString>& text);
    QString toastText() const { return toast_.value_or(QString()); }
    // Receives every message once set; the editor points it at its own toast.
    std::function<void(const QString&)> onToast;
    // Asks the editor to start writing captions.
    std::function<void()> onNeedsCaptions;
    // The desktop picture for the desk backdrop's swatch.
    std::function<std::optional<QString>()> wallpaperURL;

    const std::vector<LookStore::Saved>& savedLooks() const { return savedLooks_; }
    QStringList savedLookNames() const;
    bool isNaming() const { return isNaming_; }
    void setIsNaming(bool naming);
    const QString& nameDraft() const { return nameDraft_; }
    void setNameDraft(const QString& text);
    const std::optional<int>& captionLines() const { return captionLines_; }
    void setCaptionLines(std::optional<int> lines);
    // True while a slider drag is under way; the drag is one undo step.
    bool sliderOpen = false;

    bool isOn(LookSwitch s) const;
    void toggle(LookSwitch s);
    void choose(KivoLook::Backdrop backdrop);
    double value(LookSlider s) const;
    // A drag position; outside 0...1 it is clamped, not finite it is ignored.
    void setSlider(LookSlider s, double x);
    void nudge(LookSlider s, bool up);
    // Saves the current look under `name` (nameDraft when none); false when the
    // store could not write it, the name field then stays as it was.
    bool saveLook(const std::optional<QString>& name = std::nullopt);
    void apply(const LookStore::Saved& saved);

    QString captionsSubtitle() const;
    static QString deadAirSubtitle(const KivoEdits& edits, double duration);

    // The slider's value stored as whole hundredths: 0 at or below 0, at most 1.
    static double stored(double x);

signals:
    // The look or the dead-air line changed: the panel redraws.
    void changed();
    void toastChanged();
    void savedLooksChanged();
    void isNamingChanged();
    void nameDraftChanged();
    void captionLinesChanged();

private:
    void show(const QString& message);
    void edit(const std::function<void(KivoLook&)>& change);
    void editsChanged();

    KivoDocument& document_;
    LookStore& store_;
    std::optional<QString> toast_;
    std::vector<LookStore::Saved> savedLooks_;
    bool isNaming_ = false;
    QString nameDraft_;
    std::optional<int> captionLines_;
    // What the panel last showed, so that other edits do not redraw it.
    KivoLook shownLook_;
    QString shownPauses_;
};

} // namespace Surfaces
