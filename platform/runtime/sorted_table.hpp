#pragma once
// A small table kept in the order of its keys in one vector: the run time's
// blocks and segments, a few at a time, found without walking a tree and
// taken and given back without allocating once the vector has grown.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace runtime {

template <class Key, class Mapped>
class SortedTable {
public:
    struct Entry {
        Key key;
        Mapped value;
    };

    SortedTable() { entries_.reserve(16); }

    Mapped* find(Key key) {
        auto it = position(key);
        return it != entries_.end() && it->key == key ? &it->value : nullptr;
    }
    bool contains(Key key) const {
        auto it = std::lower_bound(entries_.begin(), entries_.end(), key, key_before);
        return it != entries_.end() && it->key == key;
    }
    // `key` must not be in the table yet.
    void insert(Key key, const Mapped& value) { entries_.insert(position(key), Entry{key, value}); }
    void erase(Key key) {
        auto it = position(key);
        if (it != entries_.end() && it->key == key) entries_.erase(it);
    }

    std::size_t size() const { return entries_.size(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    static bool key_before(const Entry& e, Key k) { return e.key < k; }
    typename std::vector<Entry>::iterator position(Key key) {
        return std::lower_bound(entries_.begin(), entries_.end(), key, key_before);
    }
    std::vector<Entry> entries_;
};

} // namespace runtime
