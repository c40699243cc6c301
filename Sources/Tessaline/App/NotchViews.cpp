#include "Tessaline/App/NotchViews.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tessaline_NotchPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_SpeechPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_ConversationPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MediaPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_QuitFeedbackPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_SelectionPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_ScreenAwarenessPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_ProactivePlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_WidgetsPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_BrackwelDictationPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_SystemHUDPlugin)
Q_IMPORT_QML_PLUGIN(MistglobePlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_IconsPlugin)
Q_IMPORT_QML_PLUGIN(HalcyonPlugin)

namespace Tessaline {

// Linking this file is what imports the plugins; the call only makes sure it
// is linked.
void importNotchViews() {}

} // namespace Tessaline
