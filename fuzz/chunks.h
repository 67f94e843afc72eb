#pragma once

#include <QByteArray>
#include <algorithm>
#include <cstddef>
#include <cstdint>

// The arrivals of one fuzz input for a connection harness. The input is a mode byte and
// then chunks: a control byte, a length byte and that many bytes. The low two bits of the
// control byte name the connection (0..3). With the high bit set, the chunk's first byte
// arrives 2^((control >> 3) & 15) times before the rest of the chunk: a run that reaches
// the bounds of the framer and fills a clip, yet costs little to run, as a run holds at
// most one message. All arrivals together stay within `budget` bytes.
class Chunks {
  public:
    static constexpr qsizetype budget = 128 * 1024;

    Chunks(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
        if (size_ > 0)
            mode_ = data_[at_++];
    }

    std::uint8_t mode() const { return mode_; }

    // The next arrival and its connection; false at the end of the input.
    bool next(int& connection, QByteArray& bytes) {
        if (at_ + 2 > size_ || fed_ >= budget)
            return false;
        const std::uint8_t control = data_[at_];
        const std::size_t length = std::min<std::size_t>(data_[at_ + 1], size_ - at_ - 2);
        const char* start = reinterpret_cast<const char*>(data_ + at_ + 2);
        at_ += 2 + length;
        connection = control & 3;
        bytes.clear();
        if (control & 0x80 && length > 0) {
            const qsizetype run = std::min(qsizetype(1) << ((control >> 3) & 15), budget - fed_);
            bytes.reserve(run + qsizetype(length) - 1);
            bytes.append(run, start[0]);
            bytes.append(start + 1, qsizetype(length) - 1);
        } else {
            bytes.append(start, qsizetype(length));
        }
        fed_ += bytes.size();
        return true;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    qsizetype fed_ = 0;
    std::uint8_t mode_ = 0;
};
