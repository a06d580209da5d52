#pragma once
// The numbers that AXElement handles of the AT-SPI layer carry: every AT-SPI object met (an
// application's bus name and an object path) gets one, with what is known of the object (the
// interfaces it offers) and of its application (process id). The table is bounded for a process
// that runs for weeks: the objects of applications that went away are released (checked every
// `sweepEvery` new objects), and beyond `capacity` objects the least recently used is released.
// A released number resolves to nothing, as an element that no longer exists does.
//
// Not synchronised: its owner guards it (AtspiAccessibility's bus, under its lock).

#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace lq {

class AtspiElementTable {
public:
    /// One AT-SPI object: the bus name of its application and its path.
    struct Object {
        std::string bus;
        std::string path;
        friend bool operator==(const Object&, const Object&) = default;
    };
    /// Whether the process `pid` still runs.
    using IsRunning = std::function<bool(std::int32_t pid)>;

    static constexpr std::size_t kDefaultCapacity = 32768;

    explicit AtspiElementTable(std::size_t capacity = kDefaultCapacity, IsRunning isRunning = processIsRunning);

    /// The number of `object` (a new one the first time), marked as just used.
    std::uint64_t idOf(const Object& object);
    /// The object numbered `id`, marked as just used; none once released (or never given).
    std::optional<Object> objectOf(std::uint64_t id);

    /// The interface bits remembered for `object` (none when unknown or released).
    std::optional<unsigned> interfacesOf(const Object& object) const;
    void rememberInterfaces(const Object& object, unsigned bits);

    /// The process behind an application's bus name, once learnt.
    std::optional<std::int32_t> pidOf(const std::string& bus) const;
    void rememberPid(const std::string& bus, std::int32_t pid);

    /// Releases every object of the applications whose process ended; returns their bus names.
    std::vector<std::string> releaseEndedApplications();

    /// Told the bus name of each application found ended, after its objects were released.
    std::function<void(const std::string& bus)> onApplicationEnded;

    std::size_t size() const { return order_.size(); }
    std::size_t capacity() const { return capacity_; }

    static bool processIsRunning(std::int32_t pid);

private:
    struct Entry {
        Object object;
        std::uint64_t id = 0;
        std::optional<unsigned> interfaces;
    };
    struct ObjectHash {
        std::size_t operator()(const Object& o) const noexcept
        {
            return std::hash<std::string>()(o.bus) ^ (std::hash<std::string>()(o.path) << 1);
        }
    };
    using Order = std::list<Entry>; // most recently used first

    Order::iterator touch(Order::iterator it);
    Order::iterator insert(const Object& object);
    void release(Order::iterator it);

    std::size_t capacity_;
    std::size_t sweepEvery_;
    IsRunning isRunning_;
    Order order_;
    std::unordered_map<Object, Order::iterator, ObjectHash> byObject_;
    std::unordered_map<std::uint64_t, Order::iterator> byId_;
    std::unordered_map<std::string, std::int32_t> pids_;
    std::size_t insertedSinceSweep_ = 0;
    std::uint64_t nextId_ = 1;
};

} // namespace lq
