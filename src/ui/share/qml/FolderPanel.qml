import QtQuick
import QtQuick.Dialogs

// The folder panel of "Saves to": folders only, opened at the sheet's folder, accepted
// with "Save Here".
FolderDialog {
    objectName: "folderPanel"
    title: "Choose where shares are saved"
    acceptLabel: "Save Here"
}
