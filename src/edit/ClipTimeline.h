#pragma once

#include "edit/EditPlan.h"
#include "edit/KivoClip.h"
#include "edit/TimeRemap.h"

#include <QUuid>

#include <optional>
#include <span>
#include <vector>

// The clips of an edit laid end to end on the output timeline. Each clip becomes a piece
// with its raw span and its output span; inside a piece raw time maps to output time through
// the sped-up spans. What lies outside the clips is simply not on the timeline.
//
// An immutable value, built when needed and never stored. The per-tick and per-frame queries
// (pieceIndex..., output, outputNearest, raw) find their piece by binary search and allocate
// nothing, so they can run in the player and the share render on any thread.
class ClipTimeline
{
public:
    struct Piece {
        QUuid id;
        double rawStart = 0;
        double rawEnd = 0;
        double outStart = 0;
        double outEnd = 0;

        bool operator==(const Piece&) const = default;
    };

    // Consecutive pieces whose raw spans move forward through the recording, so a reader of
    // the movie can serve them front to back without seeking backwards.
    struct Pass {
        double rawStart = 0;
        double rawEnd = 0;
        std::vector<int> pieces;

        bool operator==(const Pass&) const = default;
    };

    // A closed range of raw seconds.
    struct Range {
        double lower = 0;
        double upper = 0;

        bool operator==(const Range&) const = default;
    };

    // A sped-up skip of a plan and how many raw seconds of it actually play.
    struct PlayedSkip {
        SkipDecision skip;
        double played = 0;

        bool operator==(const PlayedSkip&) const = default;
    };

    // Pieces from the clips cleaned against the recording, in their order. `rateSteps` are rate
    // steps only (or none: raw and output lengths are then equal).
    ClipTimeline(std::span<const KivoClip> clips, std::vector<TimeRemap::Step> rateSteps, double rawDuration);
    // Pieces from a plan's resolved clips and its sped-up skips. A raw duration that is not a
    // positive finite number gives an empty timeline.
    ClipTimeline(const EditPlan& plan, double rawDuration);

    const std::vector<Piece>& pieces() const { return m_pieces; }
    double rawDuration() const { return m_rawDuration; }
    const TimeRemap& rates() const { return m_rates; }
    // The edited length: the last piece's output end, 0 with no pieces.
    double duration() const { return m_pieces.empty() ? 0 : m_pieces.back().outEnd; }

    // Output time of a raw time inside piece `inPiece`, which must be a valid index. The time is
    // clamped into the piece; NaN gives the piece's output start.
    double output(double forRaw, int inPiece) const;
    // Output time of a raw time that some piece shows; a raw time within 1e-9 s of a piece's
    // raw end gives that piece's output end. Nothing for trimmed, cut or deleted time.
    std::optional<double> output(double forRaw) const;
    // Output time of any raw time: removed time snaps to the output end of the piece ending
    // closest before it, or else to the output start of the earliest piece after it.
    double outputNearest(double forRaw) const;
    // Raw time shown at an output time. A time where one piece ends and the next begins shows
    // the next piece's start; the end and anything later shows the last piece's end; negative
    // and non-finite times show the first piece's start; 0 with no pieces.
    double raw(double forOutput) const;
    // The first piece, in list order, with rawStart <= t < rawEnd.
    std::optional<int> pieceIndexContainingRaw(double raw) const;
    // The piece playing at an output time (clamped onto the timeline); the last piece at or
    // after the end.
    std::optional<int> pieceIndexAtOutput(double output) const;

    std::vector<Pass> passes() const;
    // The trimmed-away raw stretch before the clips, when the clips play in raw order from there.
    std::optional<Range> head() const;
    // The trimmed-away raw stretch after the clips, when the last clip is the latest in raw time.
    std::optional<Range> tail() const;
    // How far piece `ofPiece` (a valid index) may grow in raw time before it meets a raw
    // neighbour, wherever that neighbour plays.
    Range reach(int ofPiece) const;

    // Each skip of the plan that is not kept, with the raw seconds of it that play; skips that
    // play for 1e-6 s or less are left out. Without a usable raw duration every such skip is
    // listed with its stored length.
    static std::vector<PlayedSkip> playedSkips(const EditPlan& plan, double rawDuration);

    friend bool operator==(const ClipTimeline& a, const ClipTimeline& b)
    {
        return a.m_pieces == b.m_pieces && a.m_rawDuration == b.m_rawDuration && a.m_rates == b.m_rates;
    }

private:
    std::vector<Piece> m_pieces;
    double m_rawDuration = 0;
    TimeRemap m_rates;

    // Lookup indexes, derived from the pieces at construction.
    std::vector<double> m_rateOutAtStart; // rates.output(rawStart) of each piece
    std::vector<int> m_byStart; // piece indexes by (rawStart, index)
    std::vector<double> m_maxEndByStart; // greatest rawEnd over m_byStart[0...i]
    std::vector<int> m_byEnd; // piece indexes by (rawEnd, index)
};
