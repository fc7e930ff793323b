#pragma once

#include <QString>

#include <optional>

// The engine of a caption pass: the system recognizer or the on-device Whisper model.
enum class CaptionEngineKind { apple, whisper };

// "apple", "whisper".
QString rawValue(CaptionEngineKind kind);
// The case of exactly that text; none for any other.
std::optional<CaptionEngineKind> captionEngineKind(const QString& rawValue);
