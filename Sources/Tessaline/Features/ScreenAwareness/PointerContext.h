#pragma once

#include "Tessaline/Turn/AgentTypes.h"
#include "Tessaline/Turn/ChatModels.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

namespace Tessaline {

// What the user pointed at or circled while holding the assistant hotkey.
struct PointerContext
{
    // Four rectangles in screen points.
    struct CircledArea
    {
        // The frame of the cropped image.
        QRectF crop;
        // The rectangle the user circled.
        QRectF circled;
        QRectF displayBounds;
        QRectF displayFrame;
    };

    // The pointed area as JPEG.
    std::optional<QByteArray> image;
    // Where the pointer was and what lay under it, for the model.
    QString note;
    // The pointer moved during the hold.
    bool moved = false;
    std::optional<ScreenHighlight> circledHighlight;
    std::optional<CircledArea> circledArea;

    // What a pointing question carries: the image ("pointed-area.jpg") when
    // there is one, then always the note ("Where the user is pointing").
    [[nodiscard]] QList<Attachment> attachments() const;

    // A question points at the screen by itself (it has a screen intent of
    // its own), or it names something with "this", "that", "these", "those",
    // "here", "him", "her" or "his" and begins, after fillers such as "hey",
    // "ok", "please" or "can you", with a question or command word.
    [[nodiscard]] static bool refersToSomethingShown(const QString &question);
};

} // namespace Tessaline
