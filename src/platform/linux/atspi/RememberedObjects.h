#pragma once
// Elements found once for another element by a walk that need not run again while both live (the
// widget hosting a window's pane, a sheet's address box): a small map, locked, emptied when full.
// Internal to the AT-SPI implementation. Any thread.

#include "platform/linux/atspi/AtspiBus.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace lq::atspi {

class RememberedObjects {
public:
    explicit RememberedObjects(std::size_t capacity) : capacity_(capacity) {}

    std::optional<Obj> find(const Obj& of)
    {
        std::lock_guard lock(mutex_);
        const auto found = objects_.find(key(of));
        if (found == objects_.end()) return std::nullopt;
        return found->second;
    }
    void remember(const Obj& of, const Obj& found)
    {
        std::lock_guard lock(mutex_);
        if (objects_.size() >= capacity_) objects_.clear();
        objects_[key(of)] = found;
    }
    void forget(const Obj& of)
    {
        std::lock_guard lock(mutex_);
        objects_.erase(key(of));
    }

private:
    static std::string key(const Obj& obj) { return obj.bus + '\n' + obj.path; }
    const std::size_t capacity_;
    std::mutex mutex_;
    std::map<std::string, Obj> objects_;
};

} // namespace lq::atspi
