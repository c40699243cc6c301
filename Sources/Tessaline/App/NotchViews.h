#pragma once

namespace Tessaline {

// Makes the QML modules of the notch's views available to the QML engines of
// this program: the root view's module and every module whose views the
// notch shows (the kit, motion, conversation, media, quit feedback,
// selection assist, proactive cards, the answer widgets, the voice ring). The modules are
// static plugins; a program or test that shows the notch calls this once,
// before it loads the root view, instead of importing them one by one.
void importNotchViews();

} // namespace Tessaline
