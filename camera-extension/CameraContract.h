#pragma once

// The whole agreement between kivo and kivo-camera. kivo keeps its own copy of these
// values; both must stay identical.
namespace KivoCamera
{

inline constexpr const char* deviceUid = "com.norrix.kivo.camera.device";
inline constexpr const char* sinkNodeName = "com.norrix.kivo.camera.device.sink";
inline constexpr const char* deviceName = "Kivo Camera";
inline constexpr const char* sinkName = "Kivo Camera Sink";
inline constexpr const char* uidKey = "kivo.device.uid";

inline constexpr int width = 1920;
inline constexpr int height = 1080;
inline constexpr int fps = 60;
inline constexpr int bgraStride = width * 4;
inline constexpr int bgraSize = bgraStride * height;
inline constexpr int i420Size = width * height * 3 / 2;
// Buffers between kivo and the sink node.
inline constexpr int sinkQueueSize = 8;

// The program kivo-camera accepts frames from: kivo, installed in the same folder.
inline constexpr const char* senderProgram = "kivo";

} // namespace KivoCamera
