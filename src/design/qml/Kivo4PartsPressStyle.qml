import QtQuick
import Kivo.Design

// Shrinks its content to `pressScale` while held, on the press spring both ways.
Pressable {
    protoPress: false
}
