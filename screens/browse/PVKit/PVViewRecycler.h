// A pool of views kept for reuse, keyed by reuse identifier: the paging view hands pages back
// here and takes them again instead of building new ones.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/View.h"

// What a view may tell the recycler; every call is optional.
class PVRecyclableView {
  public:
    virtual ~PVRecyclableView() = default;
    virtual std::optional<std::string> reuseIdentifier() const { return std::nullopt; }
    virtual void setReuseIdentifier(std::optional<std::string>) {}
    virtual void prepareForReuse() {}
};

class PVViewRecycler {
  public:
    // Drops every kept view on the memory-warning notification.
    PVViewRecycler();
    ~PVViewRecycler();
    PVViewRecycler(const PVViewRecycler&) = delete;
    PVViewRecycler& operator=(const PVViewRecycler&) = delete;

    // The view recycled last under `identifier`, prepared for reuse; null when there is none.
    std::shared_ptr<pf::ui::View> dequeueReusableViewWithIdentifier(const std::string& identifier);
    // Keeps `view` under its reuse identifier, or its type's name when it gives none.
    void recycleView(const std::shared_ptr<pf::ui::View>& view);
    void removeAllViews();
    void reduceMemoryUsage() { removeAllViews(); }

    // The identifier `view` is kept under.
    static std::string identifierOf(const pf::ui::View& view);
    size_t countOfViewsWithIdentifier(const std::string& identifier) const;

  private:
    std::map<std::string, std::vector<std::shared_ptr<pf::ui::View>>, std::less<>>
        reuseIdentifiersToRecycledViews_;
    std::shared_ptr<pf::NotificationObserver> memoryWarning_;
};
