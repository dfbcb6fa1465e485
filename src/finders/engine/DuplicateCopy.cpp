/*
 * Spells out a copy's whole path and compares copies piece by piece.
 */
#include "finders/engine/DuplicateCopy.h"

namespace quarnvel {

DuplicateCopy::operator DuplicateFile() const
{
    DuplicateFile whole = file;
    if (folder)
        whole.path = path();
    return whole;
}

bool operator==(const DuplicateCopy &a, const DuplicateCopy &b)
{
    // Levelling the paths leaves operator== the other fields.
    DuplicateFile named = a.file;
    named.path = b.file.path;
    return named == b.file && a.place() == b.place();
}

} // namespace quarnvel
