#pragma once

#include "foundation/qt/AppPreferences.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QWidget>

#include <initializer_list>
#include <array>

namespace quarnvel {

class QVSwitch;

// One settings row: title and wrapping help on the left, the control on the right.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    SettingsRow(const QString &title, const QString &help, QWidget *control, QWidget *parent = nullptr);

    [[nodiscard]] QLabel *titleLabel() const { return m_title; }
    [[nodiscard]] QLabel *helpLabel() const { return m_help; }

private:
    QLabel *m_title;
    QLabel *m_help;
};

// One section card: the title in the headline font, then the rows, on the navigation fill.
[[nodiscard]] QWidget *settingsSection(const QString &title, std::initializer_list<QWidget *> rows);

// A switch in step with one Boolean setting, both ways.
[[nodiscard]] QVSwitch *preferenceSwitch(const QString &title, AppPreferences &preferences,
    bool (AppPreferences::*get)() const, void (AppPreferences::*set)(bool), void (AppPreferences::*changed)());

// A 190-wide picker of the given cases in step with one enumerated setting.
template <typename Value, std::size_t N>
[[nodiscard]] QComboBox *preferencePicker(const QString &label, const std::array<Value, N> &cases,
    const std::array<QString, N> &titles, AppPreferences &preferences, Value (AppPreferences::*get)() const,
    void (AppPreferences::*set)(Value), void (AppPreferences::*changed)())
{
    auto *picker = new QComboBox;
    picker->setAccessibleName(label);
    picker->setFixedWidth(190);
    for (std::size_t i = 0; i < N; ++i)
        picker->addItem(titles[i], static_cast<int>(cases[i]));
    auto show = [picker, &preferences, get] {
        const QSignalBlocker quiet(picker);
        picker->setCurrentIndex(picker->findData(static_cast<int>((preferences.*get)())));
    };
    show();
    QObject::connect(picker, &QComboBox::activated, picker, [picker, &preferences, set](int index) {
        (preferences.*set)(static_cast<Value>(picker->itemData(index).toInt()));
    });
    QObject::connect(&preferences, changed, picker, show);
    return picker;
}

} // namespace quarnvel
