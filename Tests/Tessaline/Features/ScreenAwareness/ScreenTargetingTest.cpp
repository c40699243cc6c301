// Screen targeting on a scripted element tree: label matching, the probe
// points, the climb's depth, the editable and reasonable-frame rules, and
// the fallback to the model's own centre.
#include "FakeAccessibility.h"
#include "Tessaline/Features/ScreenAwareness/ScreenTargeting.h"

#include <QTest>

using namespace Tessaline;
using Testing::FakeAccessibility;
using Role = Platform::Accessibility::Role;

namespace {

constexpr qint64 appPid = 42;
const QRectF display(0, 0, 1000, 800);

struct Fixture
{
    FakeAccessibility accessibility;
    bool trusted = true;
    QList<QRectF> screens{display};
    ScreenTargeting targeting{ScreenTargeting::Services{
        accessibility, [this] { return trusted; }, [](QPointF) { return std::optional<qint64>(appPid); },
        [this] { return screens; }}};
    FakeAccessibility::ElementPtr window = FakeAccessibility::element();

    Fixture()
    {
        window->role = Role::other;
        window->editable = false;
        window->text.reset();
        window->frame = display;
        accessibility.atPoint.insert(appPid, window);
    }

    FakeAccessibility::ElementPtr button(const QRectF &frame, const QString &name)
    {
        auto element = FakeAccessibility::element();
        element->role = Role::pushButton;
        element->editable = false;
        element->text.reset();
        element->actions = {QStringLiteral("Press"), QStringLiteral("SetFocus")};
        element->frame = frame;
        element->name = name;
        element->parent = window;
        window->regions << std::pair{frame, element};
        return element;
    }
};

// The normalised rectangle of a global one on the display.
QRectF unit(const QRectF &global)
{
    return ScreenTargeting::normalizedRect(global, display);
}

} // namespace

class ScreenTargetingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void labels_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("match");
        QTest::newRow("stop word dropped") << "Save button" << "Save" << true;
        QTest::newRow("two shared words") << "Export as PDF" << "Export PDF…" << true;
        QTest::newRow("different words") << "OK" << "Cancel" << false;
        QTest::newRow("one word shared with a one-word side") << "Go" << "Go back" << true;
        QTest::newRow("short and no shared word") << "Go" << "Goal" << false;
        QTest::newRow("containment from three characters") << "Preferences" << "Open Preferences…" << true;
        QTest::newRow("only stop words") << "Button" << "Button" << false;
        QTest::newRow("case and punctuation") << "SAVE-AS" << "save as" << true;
    }
    void labels()
    {
        QFETCH(QString, label);
        QFETCH(QString, title);
        QFETCH(bool, match);
        QCOMPARE(ScreenTargeting::matches(label, title), match);
    }

    void probePoints()
    {
        const QList<QPointF> points = ScreenTargeting::probePoints(QRectF(100, 100, 40, 20));
        QCOMPARE(points.first(), QPointF(120, 110));
        // The grid's middle repeats the centre, and the first ring's points
        // straight above and below land on the grid's: all three are dropped.
        QCOMPARE(points.size(), 1 + 8 + 78);
        QCOMPARE(points[1], QPointF(102, 102));
        QCOMPARE(points[9], QPointF(128, 110));
        // A point-sized rectangle: its grid collapses onto the centre.
        QCOMPARE(ScreenTargeting::probePoints(QRectF(10, 10, 0, 0)).size(), 1 + 80);
    }

    void withoutTrustTheCentreIsTheTarget()
    {
        Fixture f;
        f.button(QRectF(100, 100, 80, 30), QStringLiteral("Save"));
        f.trusted = false;
        const auto target = f.targeting.refine(unit(QRectF(90, 90, 100, 50)), display, QStringLiteral("Save"));
        QCOMPARE(target.point, QPointF(140, 115));
        QVERIFY(!target.frame);
        QVERIFY(!target.element);
        QVERIFY(f.accessibility.probes.isEmpty());
    }

    // A button whose label is a child text: the child's name is gathered
    // before the climb reaches the button.
    void aChildCaptionNamesItsButton()
    {
        Fixture f;
        const auto save = f.button(QRectF(100, 100, 80, 30), QString());
        auto caption = FakeAccessibility::element();
        caption->role = Role::other;
        caption->editable = false;
        caption->text.reset();
        caption->name = QStringLiteral("Save");
        caption->parent = save;
        caption->frame = QRectF(110, 105, 60, 20);
        f.window->regions.prepend(std::pair{QRectF(110, 105, 60, 20), caption});
        const auto target = f.targeting.refine(unit(QRectF(100, 100, 80, 30)), display, QStringLiteral("Save button"));
        QCOMPARE(target.element, Platform::AccessibleElementRef(save));
        QCOMPARE(*target.frame, QRectF(100, 100, 80, 30));
        QCOMPARE(target.point, QPointF(140, 115));
    }

    // The model's box is a little off: the probes find the named button;
    // without a label only the centre is probed.
    void probesFindANamedControlNearby()
    {
        Fixture f;
        const auto save = f.button(QRectF(130, 100, 40, 30), QStringLiteral("Save"));
        const QRectF estimate(100, 100, 24, 30);
        auto target = f.targeting.refine(unit(estimate), display, QStringLiteral("Save"));
        QCOMPARE(target.element, Platform::AccessibleElementRef(save));
        f.accessibility.probes.clear();
        target = f.targeting.refine(unit(estimate), display, std::nullopt);
        QVERIFY(!target.element);
        QCOMPARE(f.accessibility.probes.size(), 1);
    }

    void theClimbStopsAfterSevenElements_data()
    {
        QTest::addColumn<int>("levels");
        QTest::addColumn<bool>("found");
        QTest::newRow("six above the hit") << 6 << true;
        QTest::newRow("seven above the hit") << 7 << false;
    }
    void theClimbStopsAfterSevenElements()
    {
        QFETCH(int, levels);
        QFETCH(bool, found);
        Fixture f;
        const auto button = f.button(QRectF(100, 100, 80, 30), QStringLiteral("Save"));
        f.window->regions.clear();
        FakeAccessibility::ElementPtr below = button;
        for (int i = 0; i < levels; ++i) {
            auto plain = FakeAccessibility::element();
            plain->role = Role::other;
            plain->editable = false;
            plain->text.reset();
            plain->parent = below;
            below = plain;
        }
        f.window->regions << std::pair{QRectF(100, 100, 80, 30), below};
        const auto target = f.targeting.refine(unit(QRectF(100, 100, 80, 30)), display, std::nullopt);
        QCOMPARE(target.element == Platform::AccessibleElementRef(button), found);
    }

    void editableRule_data()
    {
        QTest::addColumn<std::optional<Role>>("role");
        QTest::addColumn<bool>("editableState");
        QTest::addColumn<bool>("editableText");
        QTest::addColumn<bool>("editable");
        QTest::newRow("password field") << std::optional(Role::passwordText) << true << true << false;
        QTest::newRow("entry") << std::optional(Role::entry) << false << false << true;
        QTest::newRow("combo box") << std::optional(Role::comboBox) << false << false << true;
        QTest::newRow("slider with a settable value") << std::optional(Role::slider) << true << true << false;
        QTest::newRow("button with an editable state") << std::optional(Role::pushButton) << true << false << false;
        QTest::newRow("other with editable text") << std::optional(Role::other) << false << true << true;
        QTest::newRow("other, nothing settable") << std::optional(Role::other) << false << false << false;
        QTest::newRow("no role, editable") << std::optional<Role>() << true << false << true;
    }
    void editableRule()
    {
        QFETCH(std::optional<Role>, role);
        QFETCH(bool, editableState);
        QFETCH(bool, editableText);
        QFETCH(bool, editable);
        Fixture f;
        auto element = FakeAccessibility::element();
        element->role = role;
        element->editable = editableState;
        element->editableText = editableText;
        QCOMPARE(f.targeting.isEditable(element), editable);
    }

    // A frame half as wide and high as the largest screen (here a small one
    // beside the display) is reasonable; 60 % as wide is not, however flat.
    void reasonableFrames_data()
    {
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<bool>("found");
        QTest::newRow("half by half") << QRectF(10, 10, 100, 50) << true;
        QTest::newRow("60 % wide and flat") << QRectF(10, 10, 120, 4) << false;
        QTest::newRow("smaller than 2 by 2") << QRectF(10, 10, 1.5, 20) << false;
    }
    void reasonableFrames()
    {
        QFETCH(QRectF, frame);
        QFETCH(bool, found);
        Fixture f;
        f.screens = {QRectF(0, 0, 200, 100), QRectF(200, 0, 150, 60)};
        const auto button = f.button(frame, QStringLiteral("Panel"));
        const auto target = f.targeting.refine(unit(frame), display, std::nullopt);
        QCOMPARE(target.element == Platform::AccessibleElementRef(button), found);
    }

    // For typing, a field under the centre is taken whatever its name; away
    // from the centre its names must match.
    void typingTargets()
    {
        Fixture f;
        auto field = FakeAccessibility::textField(QString());
        field->frame = QRectF(100, 100, 200, 24);
        field->name = QStringLiteral("Recipient");
        field->parent = f.window;
        f.window->regions << std::pair{QRectF(100, 100, 200, 24), field};
        auto target = f.targeting.refineEditable(unit(QRectF(100, 100, 200, 24)), display, QStringLiteral("Subject"));
        QCOMPARE(target.element, Platform::AccessibleElementRef(field));
        // The box lies just right of the field: the probes reach it only
        // when its name matches.
        const QRectF beside(296, 100, 20, 24);
        target = f.targeting.refineEditable(unit(beside), display, QStringLiteral("Subject"));
        QVERIFY(!target.element);
        target = f.targeting.refineEditable(unit(beside), display, QStringLiteral("Recipient"));
        QCOMPARE(target.element, Platform::AccessibleElementRef(field));
    }

    void conversions()
    {
        const QRectF bounds(100, 50, 200, 100);
        QCOMPARE(ScreenTargeting::screenRect(QRectF(0.5, 0.5, 0.25, 0.5), bounds), QRectF(200, 100, 50, 50));
        QCOMPARE(ScreenTargeting::normalizedRect(QRectF(200, 100, 50, 50), bounds), QRectF(0.5, 0.5, 0.25, 0.5));
        QCOMPARE(ScreenTargeting::screenRect(QRectF(0, 0, 1, 1), QRectF(0, 0, 0, 10)), QRectF());
    }
};

QTEST_APPLESS_MAIN(ScreenTargetingTest)
#include "ScreenTargetingTest.moc"
