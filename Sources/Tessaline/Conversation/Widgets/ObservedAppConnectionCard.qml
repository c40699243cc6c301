import QtQuick
import Tessaline.Widgets

// The connection card over its model: redrawn whenever the model changes.
AppConnectionCard {
    id: card

    required property QtObject model

    appID: card.model.appID
    title: card.model.title
    subtitle: card.model.subtitle
    scope: card.model.scope
    busy: card.model.busy
    errorText: card.model.errorText
    onConnectPressed: card.model.connect()
    onDismissPressed: card.model.dismiss()
}
