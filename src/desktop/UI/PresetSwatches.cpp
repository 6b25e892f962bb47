/*
 * Turns a preset's texture into a small rounded sample picture and remembers it. swatch looks in
 * the cache first; on a miss it has render draw the picture, then counts and stores it. render
 * uses no cached state: it gets a tile from TextureRenderer and paints backdrop, texture and edge
 * in that order, all in device pixels.
 */
#include "UI/PresetSwatches.h"

#include "Texture/TextureRenderer.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace leafshade {

QPixmap PresetSwatches::swatch(const TexturePreset& preset, qreal devicePixelRatio, QSize size) {
    // Sized in device pixels: 28 logical pixels at a ratio of 1.5 give 42. The id alone stands for
    // the preset's rendering inputs and isDark.
    auto const key =
        std::make_tuple(preset.id, static_cast<int>(std::lround(size.width() * devicePixelRatio)),
                        static_cast<int>(std::lround(size.height() * devicePixelRatio)));
    if (auto found = m_cache.find(key); found != m_cache.end())
        return found->second;
    auto image = render(preset.configuration.renderingInputs,
                        preset.isDark ? Backdrop::dark : Backdrop::light, devicePixelRatio, size);
    ++m_renderCount;
    m_cache.emplace(key, image);
    return image;
}

QPixmap PresetSwatches::render(const TextureRenderingInputs& inputs, Backdrop backdrop,
                               qreal devicePixelRatio, QSize size) {
    auto const tile = TextureRenderer::renderTile(std::nullopt, inputs, devicePixelRatio);
    // This image borrows the tile's bytes without copying them, so tile must outlive the drawImage
    // call below.
    QImage const tileImage(tile->premultipliedRGBA.data(), static_cast<int>(tile->size),
                           static_cast<int>(tile->size), static_cast<qsizetype>(tile->bytesPerRow()),
                           QImage::Format_RGBA8888_Premultiplied);

    QSize const pixels(static_cast<int>(std::lround(size.width() * devicePixelRatio)),
                       static_cast<int>(std::lround(size.height() * devicePixelRatio)));
    QPixmap swatch(pixels);
    swatch.fill(Qt::transparent);
    {
        // Painted in device pixels: the tile is already at this density, so it
        // is copied pixel for pixel, never scaled.
        QPainter painter(&swatch);
        painter.setRenderHint(QPainter::Antialiasing);
        // A seventh of the shorter side: 28 logical pixels give a radius of 4, or 8 device pixels
        // at a ratio of 2.
        qreal const radius = std::min(size.width(), size.height()) / 7.0 * devicePixelRatio;
        QPainterPath outline;
        outline.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(pixels)).adjusted(0.5, 0.5, -0.5, -0.5), radius,
                               radius);
        painter.setClipPath(outline);
        painter.fillRect(swatch.rect(),
                         backdrop == Backdrop::dark ? QColor(0x24, 0x24, 0x24) : QColor(0xbc, 0xbc, 0xbc));
        painter.setOpacity(swatchIntensity);
        // The middle of the tile, away from the edges that are made to match.
        QPoint const origin((tileImage.width() - pixels.width()) / 2,
                            (tileImage.height() - pixels.height()) / 2);
        painter.drawImage(QPoint(0, 0), tileImage, QRect(origin, pixels));
        painter.setOpacity(1);
        // The clip would cut off the outer half of the edge's stroke.
        painter.setClipping(false);
        // The edge shows on either backdrop and on a dark panel.
        painter.setPen(QPen(backdrop == Backdrop::dark ? QColor(255, 255, 255, 70) : QColor(0, 0, 0, 60),
                            devicePixelRatio));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
    }
    // Set only after painting; set earlier, it would make the painter scale these device-pixel
    // coordinates again.
    swatch.setDevicePixelRatio(devicePixelRatio);
    return swatch;
}

} // namespace leafshade
