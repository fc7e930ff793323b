#pragma once

// The captions list's fixed metrics, which the editor reads to size and place the
// list before it shows (points). Measured once per run from the design kit's
// text roles; needs a Gui application.
namespace CaptionsList
{
// One caption row: its text line plus the row's padding.
double rowHeight();
// The title row, the detail line and the spacing round them.
double headerHeight();
// A header and one row: the list never shows smaller.
double minimumHeight();
} // namespace CaptionsList
