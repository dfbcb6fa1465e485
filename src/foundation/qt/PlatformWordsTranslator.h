#pragma once

#include <QTranslator>

class QCoreApplication;

namespace quarnvel {

// Writes every text the program itself gives to tr() (labels, buttons, tips, menus, alerts,
// accessible names) through the table of platform words, so no page can show one it forgot.
// Names read from outside never pass tr(), so they stay as they are.
class PlatformWordsTranslator final : public QTranslator {
public:
    using QTranslator::QTranslator;

    [[nodiscard]] QString translate(
        const char *context, const char *sourceText, const char *disambiguation, int n) const override;
    // Qt consults only translators that hold something.
    [[nodiscard]] bool isEmpty() const override { return false; }
};

// Installs the words for the application's lifetime.
void installPlatformWords(QCoreApplication &application);

} // namespace quarnvel
