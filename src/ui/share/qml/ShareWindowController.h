#pragma once

#include "share/ShareSheetModel.h"
#include "ui/share/ShareSheetView.h"
#include "ui/windows/SurfaceWindowController.h"

#include <QList>
#include <QPointer>

#include <memory>
#include <optional>

class QQuickItem;
class QWindow;

namespace Surfaces
{

// The share window: the sheet over the editor, a frameless window in the sheet's own
// rounded shape, as tall as the sheet. It loads the sheet model for the kivo it is
// asked to show, lets the model close it, and stops a running export when it closes
// by any road. It stays above the window it was asked from and closes with it, and with
// the kivo it shows. It brings the folder chooser that "Saves to" opens. Main thread only.
class ShareWindowController : public SurfaceWindowController
{
    Q_OBJECT

public:
    static inline const QString kUrl = QStringLiteral("qrc:/qt/qml/Kivo/Share/ShareSheet.qml");
    static constexpr int kWidth = 580;

    explicit ShareWindowController(ShareSheetModel& model, QObject* parent = nullptr);
    ~ShareWindowController() override;

    // The app's share window over the app's one sheet model.
    static ShareWindowController& shared();

    // Loads `target` into the sheet (nothing changes while an export runs) and shows
    // the window, focused, over `over` (the window the share was asked from) when given.
    void show(const ShareTarget& target, QWindow* over = nullptr);

    ShareSheetModel& model() const { return model_; }
    ShareSheetView& view() const { return *view_; }
    // The sheet's root item; null until the window is made.
    QQuickItem* sheet() const { return sheet_; }
    // Asks for a folder with the app's folder chooser, starting at `from`, and waits for
    // the answer; none when cancelled or when the window goes away meanwhile.
    std::optional<QString> chooseFolder(const QString& from);

protected:
    void willShow() override;
    void didClose() override;

private:
    std::unique_ptr<QQuickWindow> make();
    // Closes the sheet when `over` closes or goes, and when the kivo's document goes.
    void follow(QWindow* over, QObject* document);

    ShareSheetModel& model_;
    std::unique_ptr<ShareSheetView> view_;
    QQuickItem* sheet_ = nullptr;
    QPointer<QWindow> over_;
    QList<QMetaObject::Connection> followed_;
};

} // namespace Surfaces
