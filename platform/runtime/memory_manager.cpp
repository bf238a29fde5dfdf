#include "platform/runtime/memory_manager.hpp"

#include <algorithm>
#include <cstring>

#include "platform/runtime/errors.hpp"

namespace runtime {

namespace {
constexpr uint8_t moved_fill = 0xCC;

pc::Arena arena_for(const pc::Machine& m) {
    if (m.profile().protected_mode())
        return pc::Arena(pc::map::extended_begin, pc::map::extended_begin + pc::map::extended_bytes);
    return pc::Arena(pc::map::low_memory_begin, pc::map::low_memory_end_real);
}
} // namespace

MemoryManager::MemoryManager(pc::Machine& machine, const MemorySettings& settings)
    : machine_(machine), settings_(settings), arena_(arena_for(machine)) {}

MemoryManager::~MemoryManager() = default;

void MemoryManager::exhausted() {
    throw FatalError(fatal::memory_exhausted, "Conventional memory exhausted");
}

std::optional<MemoryManager::Block> MemoryManager::allocate(uint32_t size, Place where) {
    auto take = [&] { return where == Place::top ? arena_.allocate_from_top(size) : arena_.allocate(size); };
    auto linear = take();
    if (!linear && !resident_.empty()) {
        drop_residents();
        linear = take();
    }
    if (!linear) return std::nullopt;
    Block b{*linear, size, {}};
    if (machine_.profile().protected_mode()) {
        uint32_t limit = size == 0 ? 0 : size - 1;
        auto selector = machine_.descriptors().allocate(pc::DescriptorOwner::runtime, *linear, limit);
        if (!selector && !resident_.empty()) {
            drop_residents();
            selector = machine_.descriptors().allocate(pc::DescriptorOwner::runtime, *linear, limit);
        }
        if (!selector) {
            arena_.free(*linear);
            return std::nullopt;
        }
        b.ptr = pc::FarPtr{0, *selector};
    } else {
        b.ptr = pc::FarPtr{0, static_cast<uint16_t>(*linear >> 4)};
    }
    return b;
}

void MemoryManager::release(const Block& b) {
    if (machine_.profile().protected_mode()) machine_.descriptors().free(b.ptr.segment);
    arena_.free(b.linear);
}

pc::FarPtr MemoryManager::grab(uint32_t size) {
    if (size > max_fixed_block_bytes || fixed_bytes_ + size > settings_.fixed_heap_bytes) exhausted();
    auto b = allocate(size);
    if (!b) exhausted();
    fixed_.insert(b->ptr.packed(), *b);
    fixed_bytes_ += size;
    return b->ptr;
}

void MemoryManager::free(pc::FarPtr block) {
    if (block.is_null()) return;
    Block* b = fixed_.find(block.packed());
    if (!b) throw ContractViolation("_xfree of a pointer that _xgrab did not give");
    fixed_bytes_ -= b->size;
    release(*b);
    fixed_.erase(block.packed());
}

uint16_t MemoryManager::vm_alloc(uint32_t size) {
    if (size > 0x10000 || segments_.size() >= 0xFFFF) exhausted();
    auto b = allocate(size);
    if (!b) exhausted();
    while (segments_.contains(next_handle_) || next_handle_ == 0) ++next_handle_;
    uint16_t handle = next_handle_++;
    segments_.insert(handle, Segment{*b, 0});
    return handle;
}

pc::FarPtr MemoryManager::vm_lock(uint16_t handle) {
    Segment* s = segments_.find(handle);
    if (!s) throw ContractViolation("_xvlock of an unknown handle");
    if (settings_.vm_lock_fails) return {};
    ++s->locks;
    return s->block.ptr;
}

void MemoryManager::vm_unlock(uint16_t handle) {
    Segment* found = segments_.find(handle);
    if (!found) throw ContractViolation("_xvunlock of an unknown handle");
    Segment& s = *found;
    if (s.locks == 0) throw ContractViolation("_xvunlock of a segment that is not locked");
    if (--s.locks > 0 || !settings_.vm_moves_on_unlock) return;
    // Move the segment: a pointer kept past the unlock now reads garbage
    // (real mode) or faults (protected mode).
    auto moved = allocate(s.block.size);
    if (!moved) return;
    auto from = machine_.memory().span(s.block.linear, std::max<uint32_t>(s.block.size, 1));
    auto to = machine_.memory().span(moved->linear, std::max<uint32_t>(s.block.size, 1));
    std::copy(from.begin(), from.end(), to.begin());
    std::fill(from.begin(), from.end(), moved_fill);
    release(s.block);
    s.block = *moved;
}

void MemoryManager::vm_free(uint16_t handle) {
    Segment* s = segments_.find(handle);
    if (!s) throw ContractViolation("_xvfree of an unknown handle");
    release(s->block);
    segments_.erase(handle);
}

std::size_t MemoryManager::vm_locks() const {
    std::size_t n = 0;
    for (const auto& e : segments_) n += e.value.locks;
    return n;
}

MemoryManager::Placed MemoryManager::place_string(std::string_view bytes) {
    auto size = static_cast<uint32_t>(bytes.size() + 1);
    auto b = allocate(size, Place::top);
    if (!b) exhausted();
    auto span = machine_.memory().span(b->linear, size);
    std::memcpy(span.data(), bytes.data(), bytes.size());
    span[bytes.size()] = 0;
    ++strings_;
    return Placed{b->linear, b->ptr};
}

void MemoryManager::release_string(Placed p) {
    release(Block{p.linear, 0, p.ptr});
    --strings_;
}

// A resident string is used again only if its block is still what was placed:
// the same selector over the same bytes, the text unchanged, the NUL behind it.
bool MemoryManager::still_placed(const Resident& r) const {
    const auto size = static_cast<uint32_t>(r.host.size() + 1);
    if (machine_.profile().protected_mode()) {
        auto& tables = machine_.descriptors();
        auto d = tables.lookup(r.where.ptr.segment);
        if (!d || d->owner != pc::DescriptorOwner::runtime || d->base != r.where.linear || d->limit != size - 1)
            return false;
    }
    auto span = machine_.memory().span(r.where.linear, size);
    return span[size - 1] == 0 && std::memcmp(span.data(), r.host.data(), size - 1) == 0;
}

MemoryManager::Placed MemoryManager::take_resident(const Text& host) {
    for (std::size_t k = 0; k < resident_.size(); ++k) {
        if (!resident_[k].host.same_as(host)) continue;
        if (!still_placed(resident_[k])) {
            release_resident(k);
            return {};
        }
        Placed where = resident_[k].where;
        resident_bytes_ -= host.size() + 1;
        resident_.erase(resident_.begin() + static_cast<std::ptrdiff_t>(k));
        ++strings_;
        return where;
    }
    return {};
}

void MemoryManager::keep_resident(Text host, Placed placed) {
    const std::size_t size = host.size() + 1;
    if (size > most_resident_bytes) {
        release_string(placed);
        return;
    }
    --strings_;
    resident_bytes_ += size;
    resident_.push_back({std::move(host), placed});
    while (resident_.size() > most_residents || resident_bytes_ > most_resident_bytes) release_resident(0);
}

void MemoryManager::release_resident(std::size_t index) {
    Resident& r = resident_[index];
    resident_bytes_ -= r.host.size() + 1;
    release(Block{r.where.linear, 0, r.where.ptr});
    resident_.erase(resident_.begin() + static_cast<std::ptrdiff_t>(index));
}

void MemoryManager::drop_unused_residents() {
    for (std::size_t k = resident_.size(); k-- > 0;)
        if (resident_[k].host.use_count() == 1) release_resident(k);
}

void MemoryManager::drop_residents() {
    while (!resident_.empty()) release_resident(resident_.size() - 1);
}

} // namespace runtime
