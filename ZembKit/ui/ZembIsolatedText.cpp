/*
 * Wraps a string in Unicode isolate marks, returning it unchanged when empty or when it already
 * starts and ends with them.
 */
#include "ZembKit/ui/ZembIsolatedText.hpp"

QString zembIsolated(const QString& value) {
    static const QChar firstStrongIsolate(0x2068);
    static const QChar popDirectionalIsolate(0x2069);
    if (value.isEmpty() || (value.startsWith(firstStrongIsolate) && value.endsWith(popDirectionalIsolate)))
        return value;
    return firstStrongIsolate + value + popDirectionalIsolate;
}
