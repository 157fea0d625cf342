#pragma once
// CFrameBufferList: frame buffer addresses, oldest first, in a ring whose room is made
// when StartCapture allocates the buffers. Queueing and taking on the delivery path
// then never allocate; only a list that outgrows its room (never, while every buffer is
// in one place) grows.
#include <windows.h>

#include <cstddef>
#include <memory>
#include <utility>

namespace rv {

class CFrameBufferList {
public:
    CFrameBufferList() = default;
    CFrameBufferList(const CFrameBufferList &) = delete;
    CFrameBufferList &operator=(const CFrameBufferList &) = delete;

    bool Empty() const { return count_ == 0; }
    std::size_t Size() const { return count_; }
    BYTE *Front() const { return slots_[head_]; }
    void PopFront()
    {
        head_ = (head_ + 1) % capacity_;
        --count_;
    }
    // May throw std::bad_alloc only when the list is full.
    void PushBack(BYTE *buffer)
    {
        if (count_ == capacity_)
            Reserve(capacity_ ? capacity_ * 2 : 4);
        slots_[(head_ + count_) % capacity_] = buffer;
        ++count_;
    }
    // Makes room for at least `capacity` entries, keeping the order; throws std::bad_alloc.
    void Reserve(std::size_t capacity)
    {
        if (capacity <= capacity_)
            return;
        std::unique_ptr<BYTE *[]> slots(new BYTE *[capacity]);
        for (std::size_t i = 0; i < count_; ++i)
            slots[i] = slots_[(head_ + i) % capacity_];
        slots_ = std::move(slots);
        capacity_ = capacity;
        head_ = 0;
    }
    void Swap(CFrameBufferList &other) noexcept
    {
        slots_.swap(other.slots_);
        std::swap(capacity_, other.capacity_);
        std::swap(head_, other.head_);
        std::swap(count_, other.count_);
    }

private:
    std::unique_ptr<BYTE *[]> slots_;
    std::size_t capacity_ = 0;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace rv
