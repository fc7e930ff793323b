#include "updates/Changelog.h"

#include "captions/CaptionModelDownloader.h"
#include "captions/CaptionModelManifest.h"

namespace Changelog
{

namespace
{

std::vector<ChangelogEntry> build()
{
    auto entry
        = [](const char* version, const char* date, const char* headline, std::initializer_list<const char*> points) {
              ChangelogEntry e { QString::fromUtf8(version), QString::fromUtf8(date), QString::fromUtf8(headline), {} };
              for (const char* point : points)
                  e.points << QString::fromUtf8(point);
              return e;
          };
    // The download's size as the download button gives it: the shipped manifest's.
    const QByteArray modelSize
        = CaptionModelText::approximate(CaptionModelManifest::totalSize(CaptionModelManifest::files())).toUtf8();
    const QByteArray captionsPoint = "Captions can now be made by an on-device Whisper model that understands about "
                                     "100 languages. Switch it on in the captions settings; it is a one-time download "
                                     "of about "
        + modelSize + ".";
    return {
        entry("4.1.0", "Oct 14, 2026", "Better captions, in about 100 languages",
            { captionsPoint.constData(), "The built-in recognizer stays the default, with nothing to download.",
                "The download shows its progress, can be cancelled, and picks up where it left off after a quit, "
                "sleep or a lost connection. Kivo checks for free space before it starts.",
                "If a Whisper pass fails, Kivo falls back to the built-in recognizer and tells you once. The model "
                "can be deleted from the same place.",
                "The model needs a processor with AVX2 and FMA (or a 64-bit ARM one), and your audio never leaves "
                "your computer." }),
        entry("4.0.5", "Oct 14, 2026", "Steadier exports",
            { "Exports that were cancelled right at the end no longer leave a half-written file behind." }),
        entry("4.0.4", "Oct 14, 2026", "Smoother zooms on long recordings",
            { "Zooms on recordings longer than an hour no longer stutter at their edges.",
                "The strip scrolls to the playhead when you jump to a mark." }),
        entry("4.0.2", "Oct 13, 2026", "Fixes for the first week of Kivo 4",
            { "The camera bubble keeps its place when you change the look.",
                "Voiceovers recorded over a cut now line up with the picture.",
                "The share sheet remembers the size you picked last." }),
        entry("4.0.1", "Oct 7, 2026", "Kivo 4, polished",
            { "Opening a kivo of the previous version no longer asks twice.",
                "Keycaps show the right symbol for Shift-Tab." }),
        entry("4.0.0", "Oct 6, 2026", "Kivo 4: record your screen and it comes out already edited",
            { "Press Stop and Kivo makes the edit for you: dead air sped up, ends trimmed, zooms where you clicked.",
                "One strip holds trims, cuts, zooms, blurs, voiceovers and captions; drag anything to change it.",
                "One look panel sets the backdrop, the padding, the corners and the cursor.",
                "Go live: Kivo Camera sends your dressed screen into any video call.",
                "One share sheet makes an MP4 or a GIF in every size, each shown before you save.",
                "Features that few people used were removed to make room: the old timeline and the preset browser.",
                "Kivos of the previous version open as they were and are updated the first time you edit them." }),
        entry("2.5.4", "Sep 26, 2026", "An anonymous install count, and a switch to turn it off",
            { "Update checks now send a random install id, made on the first run, so we can count how many "
              "computers use Kivo. It says nothing about you or your recordings.",
                "You can turn the install count off in the Updates settings; updates keep working as before." }),
        entry("2.5.3", "Sep 23, 2026", "Quieter microphones",
            { "The microphone level no longer jumps when a recording starts." }),
        entry("2.5.1", "Sep 15, 2026", "Fixes for captions",
            { "Captions no longer split a word across two lines.", "Caption timing follows cuts exactly." }),
        entry("2.5.0", "Aug 7, 2026", "Blur anything",
            { "Drag a blur over anything on screen to hide it for as long as you need.",
                "Blurs follow the zoom, so they stay over what they hide." }),
        entry("2.4.1", "Aug 7, 2026", "A fix for the record panel",
            { "The record panel opens on the display the pointer is on." }),
        entry("2.4.0", "Aug 7, 2026", "Record a window",
            { "Pick one window and Kivo records just that window, even when others cover it.",
                "The window picker shows a live preview of each window." }),
        entry("2.2.0", "Aug 4, 2026", "Voiceovers",
            { "Record your voice over any part of a kivo, and re-record it as often as you like.",
                "The sound of the recording ducks under your voiceover." }),
        entry("2.1.3", "Aug 2, 2026", "Faster thumbnails", { "The library draws its thumbnails twice as fast." }),
        entry("2.1.2", "Aug 2, 2026", "A fix for GIFs", { "GIFs keep their exact timing over long stretches." }),
        entry("2.1.1", "Jul 30, 2026", "Fixes for Kivo 2",
            { "Click rings show on the right display with more than one monitor." }),
        entry("2.0.1", "Jul 30, 2026", "A fix for the first launch",
            { "The first run no longer opens twice after an update." }),
        entry("2.0.0", "Jul 30, 2026", "Kivo 2: the library",
            { "Every kivo now lives in one library, with thumbnails you can scrub.",
                "Kivos are plain movie files in an open folder; move or copy them as you like.",
                "Search finds a kivo by its name or its captions." }),
        entry("1.5.0", "Jul 29, 2026", "Keycaps",
            { "The keys you press can show on screen as keycaps, switched on in the record panel." }),
        entry("1.4.0", "Jul 29, 2026", "The camera bubble",
            { "Your camera can sit in a round bubble over the recording.",
                "Drag the bubble to any corner; it moves out of the way of zooms." }),
        entry("1.3.0", "Jul 28, 2026", "System sound",
            { "Kivo can record the sound your computer plays, beside your microphone." }),
        entry("1.2.5", "Jul 28, 2026", "A fix for pausing",
            { "A paused recording resumes without a jump in the sound." }),
        entry("1.2.4", "Jul 28, 2026", "A fix for the countdown",
            { "The countdown no longer shows on top of the recording's first frame." }),
        entry("1.2.2", "Jul 26, 2026", "Fixes for areas",
            { "An area recording keeps its exact size.", "The area frame no longer shows in the recording." }),
        entry("1.2.0", "Jul 26, 2026", "Record an area",
            { "Drag out any part of the screen and record just that part." }),
        entry("1.1.1", "Jul 25, 2026", "Smoother cursor", { "The gliding cursor follows quick moves more closely." }),
        entry("1.0.2", "Jul 25, 2026", "Kivo keeps itself up to date",
            { "Kivo now updates itself: it looks for a new version and installs it when you say so.",
                "Update checks are held back while you record.",
                "\"Check for Updates\" sits in the menu and in Settings.",
                "A check that cannot go through says why: no connection, the site did not answer, or Kivo runs "
                "from a place it cannot update.",
                "The new What's New screen opens once after each update.",
                "Earlier versions had to be updated by hand." }),
        entry("1.0.0", "Jul 24, 2026", "Kivo 1.0: screen recordings that land already edited",
            { "Every capture arrives staged: a backdrop, padding, rounded corners, a smoothed cursor and automatic "
              "zooms.",
                "Record the screen, a window, an area or a plugged-in capture device, with your voice, the system "
                "sound and a camera bubble.",
                "Plain movie files in an open folder, for Linux desktops on X11." }),
    };
}

} // namespace

const std::vector<ChangelogEntry>& entries()
{
    static const std::vector<ChangelogEntry> list = build();
    return list;
}

QString currentVersion(const QString& bundleVersion)
{
    if (!bundleVersion.isEmpty())
        return bundleVersion;
    return entries().empty() ? QStringLiteral("0") : entries().front().version;
}

QString bundleVersion()
{
#ifdef KIVO_BUNDLE_VERSION
    return QStringLiteral(KIVO_BUNDLE_VERSION);
#else
    return {};
#endif
}

QString currentVersion()
{
    return currentVersion(bundleVersion());
}

} // namespace Changelog
