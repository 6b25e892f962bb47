/*
 * Supplies Qt's accessibility layer with descriptions of two custom button classes. Once
 * installed, the factory is asked by class name and wraps a matching widget in an adapter, which
 * reads the button live and sends a screen reader's actions back to it.
 */
#include "UI/CheckableAccessible.h"

#include "UI/SwatchGrid.h"
#include "UI/SwitchControl.h"

#include <QAccessibleWidget>

namespace leafshade {

namespace {

class CheckableAccessible final : public QAccessibleWidget {
public:
    CheckableAccessible(QAbstractButton* button, QAccessible::Role role)
        : QAccessibleWidget(button, role) {}

    // An accessible name set on the widget wins; the button's own text is used only when there is
    // none.
    QString text(QAccessible::Text kind) const override {
        auto const own = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && own.isEmpty())
            return button()->text();
        return own;
    }

    QAccessible::State state() const override {
        auto state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isChecked();
        return state;
    }

    // A disabled button does not offer the toggle action, and doAction() refuses it too, since a
    // client may call it without asking first.
    QStringList actionNames() const override {
        return button()->isEnabled() ? QStringList{toggleAction()} + QAccessibleWidget::actionNames()
                                     : QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (!button()->isEnabled())
            return;
        // A radio button is chosen, not unchosen, by its action.
        if (name == toggleAction() || name == pressAction()) {
            // setChecked and toggle emit toggled() but not clicked(), so code that must notice
            // these actions has to listen to toggled().
            if (role() == QAccessible::RadioButton)
                button()->setChecked(true);
            else
                button()->toggle();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// The names must match the classes' meta-object names, namespace included; after a rename the
// comparison would quietly stop matching. A null answer leaves the object to Qt's other factories
// and defaults.
QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (className == QLatin1String("leafshade::SwitchControl"))
        return new CheckableAccessible(static_cast<SwitchControl*>(object), QAccessible::CheckBox);
    if (className == QLatin1String("leafshade::SwatchButton"))
        return new CheckableAccessible(static_cast<SwatchButton*>(object), QAccessible::RadioButton);
    return nullptr;
}

} // namespace

void installCheckableAccessibility() {
    // The initialiser of a function's static runs once, on the first call.
    static bool const installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

} // namespace leafshade
