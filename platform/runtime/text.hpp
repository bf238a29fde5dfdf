#pragma once
// The bytes of a character value: one block that holds the count of values
// sharing it, the length, the bytes and a NUL behind them. A text is never
// changed once shared. The values of a program run belong to one thread, so
// the count is a plain one.
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace runtime {

class Text {
public:
    Text() : Text(std::string_view{}) {}
    explicit Text(std::string_view bytes) : block_(make(bytes.size())) {
        if (!bytes.empty()) std::memcpy(block_->bytes(), bytes.data(), bytes.size());
    }
    // A text of `size` NUL bytes, for the one that fills it in.
    static Text of_size(std::size_t size) {
        Text t(make(size));
        std::memset(t.block_->bytes(), 0, size);
        return t;
    }

    Text(const Text& other) noexcept : block_(other.block_) {
        if (block_) ++block_->refs;
    }
    Text(Text&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    Text& operator=(Text other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~Text() {
        if (block_ && --block_->refs == 0) ::operator delete(block_);
    }

    // A text moved from reads as empty.
    std::string_view view() const { return block_ ? std::string_view{block_->bytes(), block_->size} : std::string_view{}; }
    const char* data() const { return block_ ? block_->bytes() : ""; }
    std::size_t size() const { return block_ ? block_->size : 0; }
    // The bytes of a text that its maker has not handed on: a call's private
    // copy of a parameter, written back when the call ends.
    char* bytes_to_fill() { return block_->bytes(); }
    uint32_t use_count() const { return block_ ? block_->refs : 0; }
    // The same block: values that share their bytes.
    bool same_as(const Text& other) const { return block_ == other.block_; }

private:
    struct Block {
        uint32_t refs;
        uint32_t size;
        char* bytes() { return reinterpret_cast<char*>(this + 1); }
    };
    explicit Text(Block* block) : block_(block) {}
    static Block* make(std::size_t size) {
        if (size >= UINT32_MAX) throw std::length_error("text too long");
        void* memory = ::operator new(sizeof(Block) + size + 1);
        auto* block = new (memory) Block{1, static_cast<uint32_t>(size)};
        block->bytes()[size] = 0;
        return block;
    }

    Block* block_;
};

} // namespace runtime
