#include "core/text_buffers.h"

#include "platform/platform.h"

namespace tarvik {

ResultCode AllocateTextBuffers(Platform& platform, TextBuffers& buffers) {
    if (buffers.buffersReady) return 0;
    buffers.buffersReady = 1;
    buffers.commandText = static_cast<char*>(platform.Allocate(buffers.CommandSize));
    bool complete = buffers.commandText != nullptr;
    for (char*& field : buffers.fieldBuffers) {
        field = static_cast<char*>(platform.Allocate(buffers.FieldSize));
        complete = complete && field != nullptr;
    }
    if (complete) return 0;
    // Half a set of buffers is no use to anyone: give back what was obtained so that the next
    // readiness check starts again from nothing.
    FreeTextBuffers(platform, buffers);
    return 9;
}

void FreeTextBuffers(Platform& platform, TextBuffers& buffers) {
    buffers.buffersReady = 0;
    platform.Release(buffers.commandText);
    buffers.commandText = nullptr;
    for (char*& field : buffers.fieldBuffers) {
        platform.Release(field);
        field = nullptr;
    }
}

}  // namespace tarvik
