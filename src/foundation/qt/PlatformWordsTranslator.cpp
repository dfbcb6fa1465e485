#include "foundation/qt/PlatformWordsTranslator.h"

#include "platform/PlatformWords.h"

#include <QCoreApplication>

namespace quarnvel {

QString PlatformWordsTranslator::translate(const char *, const char *sourceText, const char *, int) const
{
    if (!sourceText)
        return {};
    const std::string shown = platformText(sourceText);
    // A null text lets Qt keep the source as it is.
    return shown == sourceText ? QString() : QString::fromStdString(shown);
}

void installPlatformWords(QCoreApplication &application)
{
    QCoreApplication::installTranslator(new PlatformWordsTranslator(&application));
}

} // namespace quarnvel
