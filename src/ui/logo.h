// The program's images: the application icon and the company logo, embedded in
// this library. The logo is decoded once into a premultiplied 32-bit image and
// drawn with per-pixel alpha blending.
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

class QPainter;
class QPoint;

namespace tavrel {

// Where the embedded images are.
inline constexpr const char* kIconPath = ":/tavrel/icon.png";
inline constexpr const char* kLogoPath = ":/tavrel/logo.png";

// Decodes an image into QImage::Format_ARGB32_Premultiplied; a null image when
// it cannot be found or decoded.
QImage DecodePremultiplied(const QString& path);

// The logo (96 x 20 pixels), decoded on the first call and kept, unchanged,
// for the rest of the run; null when it cannot be decoded.
const QImage& LoadLogo();

// Draws the logo (or another premultiplied image in its place) with its top
// left corner at topLeft, blending each pixel over what is there by its own
// alpha. False, drawing nothing, when the image is null.
bool DrawLogo(QPainter& painter, const QPoint& topLeft, const QImage& logo = LoadLogo());

QIcon AppIcon();

}  // namespace tavrel
