#include "ui/editor/LookPanelViewModel.h"

#include <array>

namespace Surfaces
{

namespace
{

constexpr std::array<KivoLook::Backdrop, 7> kBackdrops { KivoLook::Backdrop::dawn, KivoLook::Backdrop::lagoon,
    KivoLook::Backdrop::meadow, KivoLook::Backdrop::ember, KivoLook::Backdrop::graphite, KivoLook::Backdrop::paper,
    KivoLook::Backdrop::desk };
constexpr std::array<KivoLook::Shape, 4> kShapes { KivoLook::Shape::landscape, KivoLook::Shape::vertical,
    KivoLook::Shape::square, KivoLook::Shape::iPhone };

} // namespace

LookPanelViewModel::LookPanelViewModel(QObject* parent)
    : QObject(parent)
{
}

void LookPanelViewModel::setEditor(QObject* object)
{
    auto* editor = qobject_cast<EditorModel*>(object);
    if (editor == editor_)
        return;
    if (editor_) {
        disconnect(&editor_->look(), nullptr, this, nullptr);
        disconnect(&editor_->document(), nullptr, this, nullptr);
    }
    editor_ = editor;
    if (editor_) {
        LookPanelModel& model = editor_->look();
        connect(&model, &LookPanelModel::changed, this, &LookPanelViewModel::changed);
        connect(&model, &LookPanelModel::toastChanged, this, &LookPanelViewModel::changed);
        connect(&model, &LookPanelModel::savedLooksChanged, this, &LookPanelViewModel::changed);
        connect(&model, &LookPanelModel::isNamingChanged, this, &LookPanelViewModel::changed);
        connect(&model, &LookPanelModel::nameDraftChanged, this, &LookPanelViewModel::changed);
        connect(&editor_->document(), &KivoDocument::editsChanged, this, &LookPanelViewModel::changed);
    }
    emit changed();
}

LookPanelViewModel::SwitchRow LookPanelViewModel::switchRow(LookSwitch s)
{
    switch (s) {
    case LookSwitch::clickRings:
        return { QStringLiteral("Click rings"), QStringLiteral("ring"), 13, 2.0, QStringLiteral("ringsTile") };
    case LookSwitch::spotlight:
        return { QStringLiteral("Spotlight"), QStringLiteral("spot"), 13, 2.0, QStringLiteral("spotlightTile") };
    case LookSwitch::keys:
        return { QStringLiteral("Keys"), QStringLiteral("keyboard"), 13, 2.0, QStringLiteral("keysTile") };
    case LookSwitch::cameraBubble:
        return { QStringLiteral("Camera bubble"), QStringLiteral("person"), 13, 2.0, QStringLiteral("bubbleTile") };
    case LookSwitch::captions:
        return { QStringLiteral("Captions"), QStringLiteral("cc"), 13, 2.0, QStringLiteral("captionsTile") };
    case LookSwitch::deadAir:
        return { QStringLiteral("Speed up dead air"), QStringLiteral("fast"), 12, 1.8, QStringLiteral("deadAirTile") };
    }
    return {};
}

QString LookPanelViewModel::title(LookSlider s)
{
    switch (s) {
    case LookSlider::padding:
        return QStringLiteral("Padding");
    case LookSlider::corners:
        return QStringLiteral("Corners");
    case LookSlider::shadow:
        return QStringLiteral("Shadow");
    case LookSlider::cursorGlide:
        return QStringLiteral("Cursor glide");
    case LookSlider::zoomBlur:
        return QStringLiteral("Zoom blur");
    }
    return {};
}

QString LookPanelViewModel::help(LookSlider s)
{
    if (s == LookSlider::zoomBlur)
        return QStringLiteral("Blurs the picture while a zoom moves in or out. All the way left, zooms stay sharp.");
    return {};
}

QString LookPanelViewModel::name(KivoLook::Backdrop backdrop)
{
    switch (backdrop) {
    case KivoLook::Backdrop::dawn:
        return QStringLiteral("Dawn");
    case KivoLook::Backdrop::lagoon:
        return QStringLiteral("Lagoon");
    case KivoLook::Backdrop::meadow:
        return QStringLiteral("Meadow");
    case KivoLook::Backdrop::ember:
        return QStringLiteral("Ember");
    case KivoLook::Backdrop::graphite:
        return QStringLiteral("Graphite");
    case KivoLook::Backdrop::paper:
        return QStringLiteral("Paper");
    case KivoLook::Backdrop::desk:
        return QStringLiteral("Your wallpaper");
    }
    return {};
}

LookPanelViewModel::ShapeText LookPanelViewModel::shapeText(KivoLook::Shape shape)
{
    switch (shape) {
    case KivoLook::Shape::landscape:
        return { QStringLiteral("16:9"), QStringLiteral("aspectW"), QStringLiteral("info"), 2.0,
            QStringLiteral("For YouTube, X, Slack and docs.") };
    case KivoLook::Shape::vertical:
        return { QStringLiteral("Vertical"), QStringLiteral("aspectT"), QStringLiteral("wand"), 1.8,
            QStringLiteral("Zooms re-solved for vertical: the frame follows your pointer.") };
    case KivoLook::Shape::square:
        return { QStringLiteral("Square"), QStringLiteral("aspectS"), QStringLiteral("info"), 2.0,
            QStringLiteral("Square, for feeds. The whole screen fits.") };
    case KivoLook::Shape::iPhone:
        return { QStringLiteral("Device"), QStringLiteral("iphone"), QStringLiteral("iphone"), 2.0,
            QStringLiteral("In its real device frame.") };
    }
    return {};
}

QString LookPanelViewModel::clippedName(const QString& text)
{
    if (text.size() <= kNameLength)
        return text;
    qsizetype n = kNameLength;
    if (text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

QVariantList LookPanelViewModel::videoSwitches() const
{
    QVariantList out;
    const LookPanelModel* model = look();
    if (!model)
        return out;
    for (LookSwitch s : onTheVideo) {
        const SwitchRow row = switchRow(s);
        QString subtitle;
        switch (s) {
        case LookSwitch::clickRings:
            subtitle = QStringLiteral("A ring where you click");
            break;
        case LookSwitch::spotlight:
            subtitle = QStringLiteral("Dims all but the pointer");
            break;
        case LookSwitch::keys:
            subtitle = QStringLiteral("Shortcuts shown as keycaps");
            break;
        case LookSwitch::cameraBubble:
            subtitle = QStringLiteral("Your face in a corner. Drag it");
            break;
        case LookSwitch::captions:
            subtitle = model->captionsSubtitle();
            break;
        case LookSwitch::deadAir:
            break;
        }
        out.append(QVariantMap { { QStringLiteral("id"), rawValue(s) }, { QStringLiteral("title"), row.title },
            { QStringLiteral("subtitle"), subtitle }, { QStringLiteral("glyph"), row.glyph },
            { QStringLiteral("iconSize"), row.iconSize }, { QStringLiteral("stroke"), row.stroke },
            { QStringLiteral("tile"), row.tile }, { QStringLiteral("on"), model->isOn(s) } });
    }
    return out;
}

QVariantMap LookPanelViewModel::deadAirSwitch() const
{
    const LookPanelModel* model = look();
    if (!model)
        return {};
    const SwitchRow row = switchRow(LookSwitch::deadAir);
    return { { QStringLiteral("id"), rawValue(LookSwitch::deadAir) }, { QStringLiteral("title"), row.title },
        { QStringLiteral("subtitle"),
            LookPanelModel::deadAirSubtitle(model->document().edits(), model->document().duration()) },
        { QStringLiteral("glyph"), row.glyph }, { QStringLiteral("iconSize"), row.iconSize },
        { QStringLiteral("stroke"), row.stroke }, { QStringLiteral("tile"), row.tile },
        { QStringLiteral("on"), model->isOn(LookSwitch::deadAir) } };
}

QVariantMap LookPanelViewModel::sliderRow(LookSlider s) const
{
    const LookPanelModel* model = look();
    const double value = model ? model->value(s) : 0;
    return { { QStringLiteral("id"), rawValue(s) }, { QStringLiteral("title"), title(s) },
        { QStringLiteral("help"), help(s) }, { QStringLiteral("value"), value },
        { QStringLiteral("valueText"), accessibilityValue(s, value) } };
}

QVariantList LookPanelViewModel::backdropSliders() const
{
    return { sliderRow(LookSlider::padding), sliderRow(LookSlider::corners), sliderRow(LookSlider::shadow) };
}

QVariantList LookPanelViewModel::motionSliders() const
{
    return { sliderRow(LookSlider::cursorGlide), sliderRow(LookSlider::zoomBlur) };
}

QVariantList LookPanelViewModel::backdrops() const
{
    QVariantList out;
    const LookPanelModel* model = look();
    if (!model)
        return out;
    const KivoLook::Backdrop current = model->document().edits().look.backdrop;
    for (KivoLook::Backdrop b : kBackdrops)
        out.append(QVariantMap { { QStringLiteral("id"), rawValue(b) }, { QStringLiteral("name"), name(b) },
            { QStringLiteral("selected"), b == current } });
    return out;
}

QString LookPanelViewModel::wallpaperPath() const
{
    const LookPanelModel* model = look();
    if (!model || !model->wallpaperURL)
        return {};
    return model->wallpaperURL().value_or(QString());
}

QVariantList LookPanelViewModel::shapes() const
{
    QVariantList out;
    const LookPanelModel* model = look();
    if (!model)
        return out;
    const KivoLook::Shape current = model->document().edits().look.shape;
    for (KivoLook::Shape s : kShapes) {
        const ShapeText text = shapeText(s);
        const bool available = s != KivoLook::Shape::iPhone || model->document().isPhoneKivo();
        out.append(QVariantMap { { QStringLiteral("id"), rawValue(s) }, { QStringLiteral("label"), text.label },
            { QStringLiteral("glyph"), text.glyph }, { QStringLiteral("on"), s == current },
            { QStringLiteral("available"), available },
            { QStringLiteral("tooltip"),
                available ? QString() : QStringLiteral("For kivos recorded from a capture device") } });
    }
    return out;
}

QVariantMap LookPanelViewModel::note() const
{
    const LookPanelModel* model = look();
    const ShapeText text = shapeText(model ? model->document().edits().look.shape : KivoLook::Shape::landscape);
    return { { QStringLiteral("glyph"), text.noteGlyph }, { QStringLiteral("stroke"), text.noteStroke },
        { QStringLiteral("text"), text.note } };
}

QStringList LookPanelViewModel::savedLookNames() const
{
    const LookPanelModel* model = look();
    return model ? model->savedLookNames() : QStringList();
}

bool LookPanelViewModel::isNaming() const
{
    const LookPanelModel* model = look();
    return model && model->isNaming();
}

QString LookPanelViewModel::nameDraft() const
{
    const LookPanelModel* model = look();
    return model ? model->nameDraft() : QString();
}

void LookPanelViewModel::setNameDraft(const QString& text)
{
    if (LookPanelModel* model = look()) {
        const QString clipped = clippedName(text);
        model->setNameDraft(clipped);
        // A field that held more than it may keep shows the clipped text again.
        if (clipped != text)
            emit changed();
    }
}

QString LookPanelViewModel::toast() const
{
    const LookPanelModel* model = look();
    return model ? model->toastText() : QString();
}

void LookPanelViewModel::toggle(const QString& raw)
{
    const auto s = lookSwitchFromRawValue(raw);
    if (LookPanelModel* model = look(); model && s)
        model->toggle(*s);
}

void LookPanelViewModel::choose(const QString& raw)
{
    const auto b = lookBackdropFromRawValue(raw);
    if (LookPanelModel* model = look(); model && b)
        model->choose(*b);
}

void LookPanelViewModel::beginSlide()
{
    LookPanelModel* model = look();
    if (!model || model->sliderOpen)
        return;
    model->sliderOpen = true;
    model->document().beginGesture();
}

void LookPanelViewModel::slide(const QString& raw, double fraction)
{
    const auto s = lookSliderFromRawValue(raw);
    if (LookPanelModel* model = look(); model && s)
        model->setSlider(*s, fraction);
}

void LookPanelViewModel::endSlide()
{
    LookPanelModel* model = look();
    if (!model || !model->sliderOpen)
        return;
    model->sliderOpen = false;
    model->document().endGesture();
}

void LookPanelViewModel::nudge(const QString& raw, bool up)
{
    const auto s = lookSliderFromRawValue(raw);
    if (LookPanelModel* model = look(); model && s)
        model->nudge(*s, up);
}

void LookPanelViewModel::chooseShape(const QString& raw)
{
    const auto shape = lookShapeFromRawValue(raw);
    LookPanelModel* model = look();
    if (!model || !shape)
        return;
    const auto refusal = model->document().setShape(*shape);
    if (!refusal)
        return;
    if (model->onToast)
        model->onToast(*refusal);
    else
        model->setToast(*refusal);
}

void LookPanelViewModel::startNaming()
{
    if (LookPanelModel* model = look()) {
        model->setNameDraft(QString());
        model->setIsNaming(true);
    }
}

void LookPanelViewModel::cancelNaming()
{
    if (LookPanelModel* model = look())
        model->setIsNaming(false);
}

bool LookPanelViewModel::saveLook()
{
    LookPanelModel* model = look();
    return model && model->saveLook(std::nullopt);
}

void LookPanelViewModel::apply(const QString& name)
{
    LookPanelModel* model = look();
    if (!model)
        return;
    for (const LookStore::Saved& saved : model->savedLooks())
        if (saved.name == name) {
            model->apply(saved);
            return;
        }
}

void LookPanelViewModel::dismissToast()
{
    if (LookPanelModel* model = look())
        model->setToast(std::nullopt);
}

void LookPanelViewModel::toastExpired(const QString& text)
{
    LookPanelModel* model = look();
    if (model && model->toast() == text)
        model->setToast(std::nullopt);
}

} // namespace Surfaces
