#pragma once

#include "platform/fs/FileRecord.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <vector>

namespace quarnvel {

// The reviewed manifest of an item: every entry's identity, in order, losslessly. A scan keeps
// one for each of a home's million entries, so the records are packed into bytes as they come
// (a path as the folders it shares with the record before and its own name, numbers as
// differences from the record before, device, type and owners as one entry of a small table)
// and spelled out again as FileRecords, in the same order, while they are read.
class CleanTreeFingerprint {
private:
    // What the records share beside their paths and changing numbers.
    struct Kind {
        std::uint64_t device = 0;
        std::uint32_t mode = 0;
        std::optional<std::uint32_t> ownerUID;
        std::optional<std::uint32_t> groupID;
        std::optional<std::uint64_t> mountID;
        bool operator==(const Kind &) const = default;
    };
    // The numbers each record is written against; the reader keeps the same.
    struct Previous {
        std::uint64_t inode = 0;
        std::int64_t modificationSeconds = 0;
        std::int64_t modificationNanoseconds = 0;
    };

public:
    // Reads the records in turn; a record stays valid until the next step.
    class Iterator {
    public:
        using iterator_concept = std::input_iterator_tag;
        using value_type = FileRecord;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        [[nodiscard]] const FileRecord &operator*() const { return m_record; }
        [[nodiscard]] const FileRecord *operator->() const { return &m_record; }
        Iterator &operator++();
        void operator++(int) { ++*this; }
        friend bool operator==(const Iterator &it, std::default_sentinel_t) { return it.m_left == 0; }

    private:
        friend class CleanTreeFingerprint;
        Iterator(const CleanTreeFingerprint &fingerprint, bool keepsFolders);
        void decode();
        void descend(std::string name);

        const CleanTreeFingerprint *m_fingerprint = nullptr;
        std::size_t m_left = 0; // records not yet read, the current one among them
        std::size_t m_block = 0;
        std::size_t m_offset = 0;
        // The folders of the current record by depth, and, kept, every folder made so far.
        std::vector<std::shared_ptr<RelativePathNode>> m_chain;
        bool m_keepsFolders = false;
        std::vector<std::shared_ptr<RelativePathNode>> m_made;
        FileRecord m_record;
        Previous m_previous;
    };

    CleanTreeFingerprint() = default;
    // The records as given, in their order.
    CleanTreeFingerprint(std::initializer_list<FileRecord> records);
    CleanTreeFingerprint(const std::vector<FileRecord> &records); // NOLINT: a list of records is a manifest

    void append(const FileRecord &record);
    // Manifest order, as FileRecord::sortByRelativePath gives it.
    void sortByRelativePath();
    // Lets go of what appending keeps of the last record; appending goes on from nothing.
    void finishAppending();

    [[nodiscard]] std::size_t size() const { return m_count; }
    [[nodiscard]] bool empty() const { return m_count == 0; }
    [[nodiscard]] Iterator begin() const { return Iterator(*this, false); }
    [[nodiscard]] std::default_sentinel_t end() const { return {}; }
    // The records read so that their folders outlive each step, as a RelativePathMatch that
    // compares two readings by their folders needs.
    [[nodiscard]] std::ranges::subrange<Iterator, std::default_sentinel_t> matchable() const
    {
        return {Iterator(*this, true), end()};
    }
    // The first record; the manifest must not be empty.
    [[nodiscard]] FileRecord front() const { return *begin(); }
    // The record of the item itself (relative path empty), if the manifest has one.
    [[nodiscard]] std::optional<FileRecord> root() const;
    [[nodiscard]] std::vector<FileRecord> records() const;

    // Record by record, exactly.
    bool operator==(const CleanTreeFingerprint &other) const;

private:
    [[nodiscard]] std::size_t kindIndex(const Kind &kind);
    void encodePath(const RelativePath &path, std::string &out);
    void store(const std::string &bytes);

    std::vector<std::string> m_blocks; // records whole, each in one block
    std::vector<Kind> m_kinds;
    std::size_t m_count = 0;
    Previous m_previous;
    // The last record's path, for the next one's, while appending goes on.
    std::optional<RelativePath> m_last;
    bool m_sorted = true; // known to be in manifest order
    std::string m_scratch;
    std::size_t m_lastKind = 0;
};

} // namespace quarnvel
