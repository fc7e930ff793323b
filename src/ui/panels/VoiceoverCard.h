#pragma once

#include "voiceover/VoiceoverModel.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>

#include <functional>
#include <optional>
#include <vector>

namespace Surfaces
{

// The voiceover card's texts and buttons for each state of the voiceover model. Pure.
namespace VoiceoverCardTexts
{

// A button of the card: the editor's small button of `kind` ("plain" or "record").
struct Button {
    QString title;
    QString kind;
    QString action; // "cancel", "start" or "stop": the model's call
    QString label; // what stands before the title: "dot" (the record dot), "stop" (the stop glyph) or nothing
    bool enabled = true;
    QString tooltip;

    bool operator==(const Button&) const = default;
};

QString headline(const VoiceoverModel::State& state);
// `clock` writes a raw time as the editor does.
QString detail(const VoiceoverModel::State& state, double seconds, const std::function<QString(double)>& clock);
std::vector<Button> buttons(const VoiceoverModel::State& state);
// What the automatic dismissal follows: the sentence of `added`, none in any other state.
std::optional<QString> dismissalKey(const VoiceoverModel::State& state);

} // namespace VoiceoverCardTexts

// The voiceover card as its view needs it: the model's state in texts and buttons, the
// buttons as calls, and the card's one task: "Voiceover added" stays 1.9 s and then the
// card hides itself. Main thread only.
class VoiceoverCard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool recording READ recording NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY changed)

public:
    using Clock = std::function<QString(double raw)>;
    // How long "Voiceover added" shows before the card goes.
    static constexpr int kDismissalMilliseconds = 1900;

    // `clock` writes the armed start; by default the raw time as the captions list writes it.
    explicit VoiceoverCard(VoiceoverModel& model, Clock clock = {}, QObject* parent = nullptr);

    QString state() const;
    // The editor shows the card while the state is not idle.
    bool shown() const;
    bool recording() const;
    QString headline() const;
    QString detail() const;
    QVariantList buttons() const;

    // A button's action: "cancel", "start" or "stop", when the state shows it enabled.
    Q_INVOKABLE void act(const QString& action);

signals:
    void changed();

private:
    void follow();

    QPointer<VoiceoverModel> model_;
    Clock clock_;
    std::optional<QString> key_;
    QTimer dismissal_;
};

} // namespace Surfaces
