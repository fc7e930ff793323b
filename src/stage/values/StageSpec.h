#pragma once

#include "stage/values/ClickStyle.h"
#include "stage/values/ClickTint.h"
#include "stage/values/ZoomStyle.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <expected>
#include <optional>

namespace platform
{
class Defaults;
}

// How a recording is dressed on the stage: backdrop, the screen card's gap,
// corners and shadow, the pointer, clicks, zoom easing and burned-in captions.
// A plain value, copied freely between threads.
struct StageSpec {
    // Why a stage description (or a part of one) could not be read or written.
    struct CodingError {
        QString description;

        bool operator==(const CodingError&) const = default;
    };

    // What fills the canvas behind the screen card.
    struct Backdrop {
        enum class Kind { solid, duo, image, none, graphite, slate, gradient, wallpaper, cobalt, ocean, plum };

        Kind kind = Kind::none;
        QString hex; // solid: six hexadecimal digits
        QString a; // duo: from this colour...
        QString b; // ...to this one
        QString path; // image: a picture file
        qint64 blur = 0; // image: 0...60 when read

        static Backdrop named(Kind kind);
        static Backdrop solid(const QString& hex);
        static Backdrop duo(const QString& a, const QString& b);
        static Backdrop image(const QString& path, qint64 blur);

        // Same case and equal payloads; the payload fields of other cases are ignored.
        bool operator==(const Backdrop& other) const;

        // A name of a payload-free case, or an object with "kind". An unknown name
        // or kind fails with "Unknown backdrop \"x\"" / "Unknown backdrop kind \"x\"".
        static std::expected<Backdrop, CodingError> fromJSON(const QJsonValue& value);
        QJsonValue toJSON() const;

        // Six hexadecimal digits, with or without a leading "#", as components 0...1.
        static std::optional<StageRGB> rgb(QStringView hex);
    };

    // The newer card look; when present it replaces padding, corners and shadow.
    struct CardLook {
        struct ShadowLayer {
            double y = 0; // downward offset, fraction of the card's height
            double blur = 0; // fraction of the card's height
            double alpha = 0; // opacity

            bool operator==(const ShadowLayer&) const = default;
        };

        double padding = 0; // fraction of the canvas's shorter side
        double corners = 0; // fraction of the card's width
        double shadow = 0;
        std::optional<QString> backdrop; // name of a backdrop art

        bool operator==(const CardLook&) const = default;

        // Strict: "padding", "corners" and "shadow" must be numbers, "backdrop" a string when present.
        static std::expected<CardLook, CodingError> fromJSON(const QJsonValue& value);
        std::expected<QJsonObject, CodingError> toJSON() const;

        // No layers for a faint shadow, else a wide soft layer and a tight one.
        QList<ShadowLayer> shadowLayers() const;
    };

    enum class CaptionLook { pill, bold, minimal };
    enum class CaptionSize { small, medium, large };
    enum class CaptionPlace { bottom, top };

    static constexpr std::array<CaptionLook, 3> allCaptionLooks { CaptionLook::pill, CaptionLook::bold,
        CaptionLook::minimal };
    static constexpr std::array<CaptionSize, 3> allCaptionSizes { CaptionSize::small, CaptionSize::medium,
        CaptionSize::large };
    static constexpr std::array<CaptionPlace, 2> allCaptionPlaces { CaptionPlace::bottom, CaptionPlace::top };

    // A new StageSpec is a bare stage; a stored one missing these keys reads as the dressed one.
    Backdrop backdrop = Backdrop::named(Backdrop::Kind::none);
    qint64 paddingPX = 0; // in pixels of a canvas 1280 wide; 0...160 when read
    qint64 cornersPX = 0; // same unit; 0...24 when read
    qint64 shadowPercent = 0; // 0...80 when read
    qint64 cursorSize = 100; // percent of the pointer's natural size; 60...220 when read
    bool cursorHideWhenIdle = true;
    bool cursorSpotlight = false;
    std::optional<CardLook> card;
    ClickStyle clickStyle = ClickStyle::ring;
    ClickTint clickTint = ClickTint::white;
    ZoomStyle zoomStyle = ZoomStyle::smooth;
    CaptionLook captionLook = CaptionLook::pill;
    CaptionSize captionSize = CaptionSize::medium;
    CaptionPlace captionPlace = CaptionPlace::bottom;

    bool operator==(const StageSpec&) const = default;

    // Reads a stage description key by key: a missing or unusable value takes its fallback
    // (gradient, 56, 10, 35 for the first four; the new values otherwise), the
    // integers are clamped, and a card that does not read is dropped. Fails
    // only when `value` is not a JSON object.
    static std::expected<StageSpec, CodingError> fromJSON(const QJsonValue& value);
    static std::expected<StageSpec, CodingError> fromJSONData(const QByteArray& bytes);

    // All keys but "card", which is written only when there is one. A card
    // number that is not finite has no JSON form and fails the encoding.
    std::expected<QJsonObject, CodingError> toJSON() const;

    // The StageSpec kept in the user defaults under "stageSpec" (JSON data); a new
    // StageSpec() when the key is missing or does not read.
    static StageSpec stored(const platform::Defaults& defaults);
    static StageSpec stored();
    // Keeps this StageSpec there; false when it cannot be encoded or written.
    bool store(platform::Defaults& defaults) const;

    // Removes the working stage file beside a movie; a missing file or a failed removal is ignored.
    static void clearWorking(const QString& moviePath);
};

QString rawValue(StageSpec::CaptionLook look);
QString rawValue(StageSpec::CaptionSize size);
QString rawValue(StageSpec::CaptionPlace place);
std::optional<StageSpec::CaptionLook> captionLookFromRawValue(QStringView raw);
std::optional<StageSpec::CaptionSize> captionSizeFromRawValue(QStringView raw);
std::optional<StageSpec::CaptionPlace> captionPlaceFromRawValue(QStringView raw);
