import QtQuick
import Kivo.Design

// Shrinks its content to `pressScale` while held, with the proto press: in along a quick
// curve, out on the press spring.
Pressable {
    protoPress: true
}
