#pragma once

#include "finders/engine/DuplicateFile.h"
#include "platform/fs/RelativePath.h"

#include <memory>
#include <string>

namespace quarnvel {

// One file of a group: the folder it lies in, shared with every copy in or below it, and the
// file as listed there, whose path is its last name. A copy far down a deep tree so costs its
// name and not its depth; the whole path is spelled only where one is shown or reported.
struct DuplicateCopy {
    std::shared_ptr<RelativePathNode> folder; // null when file.path is the whole path
    DuplicateFile file;

    DuplicateCopy() = default;
    // A file listed by its whole path.
    DuplicateCopy(DuplicateFile listed) // NOLINT: a listed file is a copy with its path whole
        : file(std::move(listed))
    {
    }
    DuplicateCopy(std::shared_ptr<RelativePathNode> in, DuplicateFile listed)
        : folder(std::move(in))
        , file(std::move(listed))
    {
    }

    [[nodiscard]] RelativePath place() const { return {folder, file.path}; }
    [[nodiscard]] std::string path() const { return place().text(); }
    [[nodiscard]] std::string id() const { return path(); }
    [[nodiscard]] std::string name() const { return fileName(file.path); }
    // The file as a removal takes it, with its whole path.
    operator DuplicateFile() const; // NOLINT: what a removal reports is the copy's file

    // By path, then every other field.
    friend bool operator==(const DuplicateCopy &a, const DuplicateCopy &b);
};

} // namespace quarnvel
