// The transcript as the view lists it: whatever new list the conversation
// hands it, a view that follows only the announced row changes ends up with
// the same rows and texts.
#include "Tessaline/Conversation/TranscriptModel.h"

#include <QTest>

using namespace Tessaline;

namespace {

// A view's copy of the rows, kept only from what the model announces.
class Mirror
{
public:
    explicit Mirror(TranscriptModel &model) : m_model(model)
    {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex &, int first, int last) {
            for (int row = first; row <= last; ++row)
                m_rows.insert(row, read(row));
        });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex &, int first, int last) {
            m_rows.remove(first, last - first + 1);
        });
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex &from, const QModelIndex &to) {
                             for (int row = from.row(); row <= to.row(); ++row)
                                 m_rows[row] = read(row);
                         });
    }

    [[nodiscard]] const QStringList &rows() const { return m_rows; }

private:
    [[nodiscard]] QString read(int row) const
    {
        const QModelIndex index = m_model.index(row);
        return m_model.data(index, TranscriptModel::ChatRoleRole).toString() + QLatin1Char(':')
            + m_model.data(index, TranscriptModel::TextRole).toString();
    }

    TranscriptModel &m_model;
    QStringList m_rows;
};

ChatMessage message(ChatRole role, const QString &text)
{
    ChatMessage m;
    m.id = QUuid::createUuid();
    m.role = role;
    m.text = text;
    return m;
}

QStringList described(const QList<ChatMessage> &messages)
{
    QStringList rows;
    for (const ChatMessage &m : messages)
        rows << rawValue(m.role) + QLatin1Char(':') + m.text;
    return rows;
}

} // namespace

class TranscriptModelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aViewFollowingTheAnnouncementsSeesEveryList()
    {
        TranscriptModel model;
        Mirror view(model);
        QList<ChatMessage> list;
        const auto hand = [&](const QList<ChatMessage> &next) {
            list = next;
            model.setMessages(list);
            QCOMPARE(view.rows(), described(list));
            QCOMPARE(model.count(), int(list.size()));
        };

        const ChatMessage question = message(ChatRole::user, QStringLiteral("Draw two cats"));
        ChatMessage answer = message(ChatRole::assistant, {});
        hand({question});
        hand({question, answer});
        // The streamed answer changes in place.
        answer.text = QStringLiteral("Here they are.");
        hand({question, answer});
        // A second image goes in right after the answer, before a later pair.
        const ChatMessage image = message(ChatRole::assistant, {});
        const ChatMessage later = message(ChatRole::user, QStringLiteral("Thanks"));
        hand({question, answer, later});
        hand({question, answer, image, later});
        // A card's pair leaves from the middle, a failed answer from the end.
        hand({question, later});
        const ChatMessage failed = message(ChatRole::assistant, {});
        hand({question, later, failed});
        hand({question, later});
        // A reset empties it; a fresh conversation starts again.
        hand({});
        hand({message(ChatRole::user, QStringLiteral("Hello"))});
    }

    void rolesFromTheirRawValues()
    {
        QCOMPARE(chatRole(QStringLiteral("user")), ChatRole::user);
        QCOMPARE(chatRole(QStringLiteral("assistant")), ChatRole::assistant);
        QVERIFY(!chatRole(QStringLiteral("User")));
        QVERIFY(!chatRole(QStringLiteral("system")));
    }
};

QTEST_GUILESS_MAIN(TranscriptModelTest)
#include "TranscriptModelTest.moc"
