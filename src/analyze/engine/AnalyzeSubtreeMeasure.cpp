#include "analyze/engine/AnalyzeSubtreeMeasure.h"

#include "analyze/engine/AnalyzeFS.h"
#include "platform/Sys.h"

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <pthread.h>

namespace quarnvel {

struct AnalyzeSubtree::Node {
    std::shared_ptr<Node> parent; // until this node is finished
    std::size_t slot = 0; // its place among the parent's children
    AnalyzeSubtreeMeasure::Request request;
    std::optional<RawStat> expected; // the parent's look-up of the name
    bool ownComplete = false;
    std::atomic<std::size_t> unfinished = 1; // itself, then each subfolder
    AnalyzeSubtree subtree;
    // Being measured, measured, or being measured while the walk waits for it.
    static constexpr std::uint32_t pending = 0;
    static constexpr std::uint32_t ready = 1;
    static constexpr std::uint32_t awaited = 2;
    std::atomic<std::uint32_t> state = pending;
};

namespace {

using Node = AnalyzeSubtree::Node;

constexpr int excluded = -1;

// One folder's names, one after another each ending in NUL, and what their look-ups gave;
// one per thread, so a listing allocates nothing once the largest folder was seen.
struct Listing {
    std::string names;
    std::vector<std::uint32_t> starts;
    std::vector<RawStat> stats;
    std::vector<int> errors; // 0, errno of the look-up, or excluded

    [[nodiscard]] const char *name(std::size_t i) const { return names.data() + starts[i]; }
    [[nodiscard]] std::size_t size() const { return starts.size(); }
};

// At most keep + 1 names; errno of the listing or 0.
int listNames(int fd, std::int64_t keep, Listing &listing)
{
    listing.names.clear();
    listing.starts.clear();
    return forEachListedName(fd, [&](const char *name, std::size_t size, std::size_t) {
        listing.starts.push_back(static_cast<std::uint32_t>(listing.names.size()));
        listing.names.append(name, size + 1);
        return static_cast<std::int64_t>(listing.starts.size()) <= keep;
    });
}

std::string childPath(const std::string &folder, const char *name)
{
    std::string path = folder;
    if (path != "/")
        path += '/';
    path += name;
    return path;
}

} // namespace

AnalyzeSubtreeMeasure::AnalyzeSubtreeMeasure(const AnalyzeScanConfiguration &configuration, unsigned workers,
    std::size_t descriptors, AnalyzeReadAhead *helpers, std::stop_token stop)
    : m_configuration(configuration)
    , m_helpers(helpers)
    , m_stop(std::move(stop))
    , m_descriptors(descriptors)
{
    for (unsigned i = 0; i < workers; ++i)
        m_workers.emplace_back([this] { work(); });
}

AnalyzeSubtreeMeasure::~AnalyzeSubtreeMeasure()
{
    m_stopping.store(true);
    m_wakes.fetch_add(1);
    wakeSleepers(m_wakes, INT_MAX);
    m_workers.clear(); // joins before the stack goes away
    m_stack.clear();
}

void AnalyzeSubtreeMeasure::submit(std::vector<Request> &requests, std::vector<Ticket> &tickets)
{
    std::vector<Ticket> nodes;
    nodes.reserve(requests.size());
    for (Request &request : requests) {
        auto node = std::make_shared<Node>();
        node->request = std::move(request);
        nodes.push_back(node);
        tickets.push_back(std::move(node));
    }
    requests.clear();
    push(nodes);
}

const AnalyzeSubtree &AnalyzeSubtreeMeasure::take(const Ticket &ticket)
{
    Node &node = *ticket;
    for (int spin = 0; spin < 30 && node.state.load(std::memory_order_acquire) != Node::ready; ++spin)
        pauseBriefly();
    for (std::uint32_t state; (state = node.state.load()) != Node::ready;) {
        if (state == Node::awaited || node.state.compare_exchange_strong(state, Node::awaited))
            sleepWhileEquals(node.state, Node::awaited);
    }
    return node.subtree;
}

const std::string &AnalyzeSubtreeMeasure::nameOf(const Ticket &ticket)
{
    return ticket->request.name;
}

void AnalyzeSubtreeMeasure::push(std::vector<Ticket> &nodes)
{
    if (nodes.empty())
        return;
    {
        std::lock_guard lock(m_mutex);
        for (Ticket &node : nodes)
            m_stack.push_back(std::move(node));
    }
    // A worker that looked at the stack before the push sees the count change and does not sleep.
    m_wakes.fetch_add(1);
    if (m_asleep.load() > 0)
        wakeSleepers(m_wakes, static_cast<int>(std::min<std::size_t>(nodes.size(), m_workers.size())));
}

void AnalyzeSubtreeMeasure::work()
{
    ::pthread_setname_np(::pthread_self(), "analyze-walk");
    while (!m_stopping.load()) {
        const std::uint32_t seen = m_wakes.load();
        Ticket node;
        {
            std::lock_guard lock(m_mutex);
            if (!m_stack.empty()) {
                node = std::move(m_stack.back());
                m_stack.pop_back();
            }
        }
        if (!node) {
            ++m_asleep;
            if (!m_stopping.load())
                sleepWhileEquals(m_wakes, seen);
            --m_asleep;
            continue;
        }
        measure(node);
    }
}

void AnalyzeSubtreeMeasure::measure(const Ticket &ticket)
{
    Node &node = *ticket;
    const Request &request = node.request;
    // A folder not measured here is left to the walk, which then takes it itself.
    if (m_stop.stop_requested() || m_stopping.load() || m_open->load() >= m_descriptors)
        return settle(ticket);
    const int opened = ::openat(request.parent->get(), request.name.c_str(), AnalyzeFS::directoryOpenFlags);
    if (opened < 0)
        return settle(ticket);
    m_open->fetch_add(1);
    const SharedFd fd(new UniqueFd(opened), [open = m_open](const UniqueFd *held) {
        delete held;
        open->fetch_sub(1);
    });
    m_foldersMeasured.fetch_add(1, std::memory_order_relaxed);
    const auto stat = sys::fstat(opened);
    if (!stat || !AnalyzeFS::sizesInRange(*stat))
        return settle(ticket);
    FileRecord record = FileRecord::fromStat(*stat);
    if (node.expected && FileRecord::fromStat(*node.expected) != record)
        return settle(ticket);
    node.subtree.record = std::move(record);
    const RawStat volume = request.volume.value_or(*stat);
    const AnalyzeScanLimits &limits = m_configuration.limits();

    thread_local Listing threadListing;
    Listing &listing = threadListing; // the helpers below look up this thread's names
    if (listNames(opened, limits.maximumDirectChildren, listing) != 0)
        return settle(ticket);
    const std::size_t count = listing.size();
    listing.stats.resize(count);
    listing.errors.resize(count);
    const bool nothingExcluded = request.nothingExcluded || m_configuration.nothingExcludedBelow(request.path);
    const auto lookUp = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (!nothingExcluded
                && m_configuration.excludedPathBeforeLookup(childPath(request.path, listing.name(i)))) {
                listing.errors[i] = excluded;
                continue;
            }
            const auto named = sys::statAt(opened, listing.name(i));
            listing.errors[i] = named ? 0 : named.error().code;
            if (named)
                listing.stats[i] = *named;
        }
    };
    constexpr std::size_t chunk = 1024;
    const std::size_t chunks = (count + chunk - 1) / chunk;
    if (m_helpers && chunks > 1)
        m_helpers->runTogether(chunks, [&](std::size_t i) { lookUp(i * chunk, std::min(count, (i + 1) * chunk)); });
    else
        lookUp(0, count);

    bool plain = static_cast<std::int64_t>(count) <= limits.maximumDirectChildren;
    AnalyzeSubtree &subtree = node.subtree;
    std::vector<std::size_t> folders;
    for (std::size_t i = 0; i < count; ++i) {
        const RawStat &entry = listing.stats[i];
        if (listing.errors[i] != 0 || entry.device != volume.device || entry.mountId != volume.mountId
            || !AnalyzeFS::sizesInRange(entry)) {
            plain = false;
            continue;
        }
        if (entry.isDirectory()) {
            folders.push_back(i);
        } else if (entry.isRegular()) {
            const auto allocated = static_cast<std::int64_t>(entry.allocatedBytes());
            const auto logical = static_cast<std::int64_t>(entry.size);
            if (entry.links > 1)
                subtree.linkedFiles.push_back({entry.device, entry.inode, allocated, logical});
            else if (__builtin_add_overflow(subtree.allocated, allocated, &subtree.allocated)
                || __builtin_add_overflow(subtree.logical, logical, &subtree.logical))
                plain = false;
        }
    }
    subtree.entries = static_cast<std::int64_t>(count);
    // The walk never opens a folder deeper than the depth budget.
    if (!folders.empty() && request.depth + 1 > limits.maximumDepth) {
        plain = false;
        folders.clear();
    }
    node.ownComplete = plain;

    std::vector<Ticket> children;
    children.reserve(folders.size());
    for (std::size_t k = 0; k < folders.size(); ++k) {
        const std::size_t i = folders[k];
        auto child = std::make_shared<Node>();
        child->parent = ticket;
        child->slot = k;
        child->request
            = {fd, listing.name(i), nothingExcluded ? std::string() : childPath(request.path, listing.name(i)),
                request.depth + 1, volume, nothingExcluded};
        child->expected = listing.stats[i];
        children.push_back(std::move(child));
    }
    subtree.children.resize(children.size());
    node.unfinished.store(1 + children.size());
    push(children);
    settle(ticket);
}

void AnalyzeSubtreeMeasure::settle(Ticket node)
{
    while (node) {
        if (node->unfinished.fetch_sub(1) != 1)
            return;
        finish(*node);
        Ticket parent = std::move(node->parent);
        if (parent)
            parent->subtree.children[node->slot] = node;
        node = std::move(parent);
    }
}

void AnalyzeSubtreeMeasure::finish(Node &node)
{
    AnalyzeSubtree &subtree = node.subtree;
    bool complete = node.ownComplete;
    if (complete) { // still where its parent saw it
        const auto named = sys::statAt(node.request.parent->get(), node.request.name);
        complete = named && FileRecord::fromStat(*named) == *subtree.record;
    }
    std::int64_t entries = subtree.entries;
    std::int64_t allocated = subtree.allocated;
    std::int64_t logical = subtree.logical;
    for (const Ticket &child : subtree.children) {
        if (!complete)
            break;
        const AnalyzeSubtree &below = child->subtree;
        complete = below.complete && !__builtin_add_overflow(entries, below.entries, &entries)
            && !__builtin_add_overflow(allocated, below.allocated, &allocated)
            && !__builtin_add_overflow(logical, below.logical, &logical);
    }
    if (complete) {
        for (const Ticket &child : subtree.children) {
            auto &linked = child->subtree.linkedFiles;
            subtree.linkedFiles.insert(subtree.linkedFiles.end(), linked.begin(), linked.end());
        }
        subtree.children.clear();
        subtree.children.shrink_to_fit();
        subtree.entries = entries;
        subtree.allocated = allocated;
        subtree.logical = logical;
    }
    subtree.complete = complete;
    node.request.parent.reset(); // the parent's descriptor may close once its other subfolders are done
    if (node.state.exchange(Node::ready) == Node::awaited)
        wakeSleepers(node.state, INT_MAX);
}

} // namespace quarnvel
