#pragma once

// Trims a text's measured height to a whole number of lines when it exceeds them by
// less than a pixel (a font's rounding), and splits the excess above and below.
struct ProtoLineSnap {
    double line = 0; // one line's height, pixels
    double spacing = 0; // extra space between two lines, pixels

    static double slack(double measured, double line, double spacing);
    double snappedHeight(double measured) const { return measured - slack(measured, line, spacing); }
    // Where the text goes relative to the snapped box's top.
    double textOffset(double measured) const { return -slack(measured, line, spacing) / 2; }
};
