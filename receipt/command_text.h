// A receipt command's payload, composed piece by piece in the CommandText. A payload is sent whole
// or not at all: a piece that would take it past the 255 characters of the CommandText is refused.
#pragma once

#include <cstddef>
#include <cstring>

#include "core/text_buffers.h"

namespace tarvik {

class CommandComposer {
public:
    // Starts from a cleared CommandText, so that nothing of an earlier command stays in it.
    explicit CommandComposer(TextBuffers& text) : text_(text) {
        std::memset(text_.CommandText, 0, static_cast<std::size_t>(text_.CommandSize));
    }

    // False, with the text left as it was, when the piece does not fit.
    bool Append(const char* piece) {
        const std::size_t n = std::strlen(piece);
        if (length_ + n > static_cast<std::size_t>(text_.CommandSize) - 1) return false;
        std::memcpy(text_.CommandText + length_, piece, n);
        length_ += n;
        text_.CommandText[length_] = '\0';
        return true;
    }

    const char* Payload() const { return text_.CommandText; }

private:
    TextBuffers& text_;
    std::size_t length_ = 0;
};

}  // namespace tarvik
